// The PC character set (code page 437) and its Unicode counterparts.
//
// The console model holds code-page-437 codes; the program's texts and the
// host's names are UTF-8. These tables translate between the two: each code
// shows as its PC glyph (box lines, a smiling face for 1, a diamond for 4),
// and a terminal without UTF-8 gets the nearest line-drawing or ASCII
// character instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The Unicode character that shows code `code` as the PC draws it. Code 0
// shows as a blank, codes 1 to 31 and 127 as the PC's symbols.
char32_t Cp437ToUnicode(uint8_t code);
// The code that shows `character`: ASCII (controls included) as itself, the
// PC's glyphs by their code, and a few look-alikes (a check mark as the
// square root sign 251, Greek beta as 225). False when the PC has none.
bool UnicodeToCp437(char32_t character, uint8_t& code);

// UTF-8 of one character into `out` (room for 4 bytes); returns its length.
std::size_t EncodeUtf8(char32_t character, char* out);
// The UTF-8 of code `code`'s glyph into `out` (room for 4 bytes).
std::size_t Cp437ToUtf8(uint8_t code, char* out);

enum class Utf8Result : uint8_t {
  Valid,       // `length` bytes make `character`
  Invalid,     // the first byte does not begin a valid sequence
  Incomplete,  // the bytes are a valid beginning of a longer sequence
};
// Decodes the character at the start of `bytes` (strict UTF-8: no overlong
// forms, no surrogates, nothing above U+10FFFF).
Utf8Result DecodeUtf8(const uint8_t* bytes, std::size_t count, char32_t& character,
                      std::size_t& length);

// The PC codes of a UTF-8 text, as the console turns typed characters into
// them: each character its code (UnicodeToCp437). Up to `capacity` codes go
// to `codes`, and `count` tells how many the text has in all. Valid when
// every character has a code; otherwise `refused` is the first character
// without one (NoPcCode), or the bytes are not UTF-8 (NotUtf8), and nothing
// should be made of the codes.
enum class PcCodesResult : uint8_t { Valid, NoPcCode, NotUtf8 };
PcCodesResult Utf8ToPcCodes(std::string_view text, char* codes, std::size_t capacity, std::size_t& count,
                            char32_t& refused);

// How many screen characters `text` takes when the console writes it: one
// for each valid UTF-8 character and one for each byte that is not valid
// UTF-8 (the console writes such a byte as a "?" of its own).
std::size_t Utf8CharacterCount(std::string_view text);
// The last `count` screen characters of `text` (all of it when it has no
// more), cut only between characters as Utf8CharacterCount counts them.
std::string_view Utf8LastCharacters(std::string_view text, std::size_t count);

// A text of the PC's codes (a filespec typed at the keyboard) in upper case,
// in place: a to z, and the accented letters whose capitals the PC
// character set holds (é as É, ä as Ä); every other code as it is.
void UpperCaseCodes(char* codes, std::size_t length);

// The nearest printable ASCII character for code `code`, for terminals
// without UTF-8 (box lines as '-', '|' and '+', accented letters as their
// base letter).
char Cp437AsciiFallback(uint8_t code);

// Which sides of the cell a box-drawing code's lines reach (0 for a code
// that is not a box line), so that a terminal's own line-drawing set can
// stand in for it.
constexpr uint8_t LineUp = 1, LineDown = 2, LineLeft = 4, LineRight = 8;
uint8_t Cp437LineSides(uint8_t code);
