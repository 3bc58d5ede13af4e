// Terminal input bytes as PC key codes.
//
// A terminal sends a key as one byte, a UTF-8 character, or an escape
// sequence (xterm, VT220, tmux, the Linux console); the program wants the
// PC's key codes: a character as its code-page-437 code, an extended key as
// 0 and its scan code. The decoder takes the bytes read so far and returns
// the first key in them; the console feeds it from the terminal or from
// standard input alike, so that both see the same keys for the same bytes.
//
// Esc begins both the Esc key and every sequence: bytes that may still grow
// into a sequence are left waiting until the next byte comes, or until the
// caller decides that none will (after a short delay, or at the end of
// input) and asks again with `final` set.
#pragma once

#include <cstddef>
#include <cstdint>

enum class KeyKind : uint8_t {
  Nothing,    // bytes taken without a key (an unknown or incomplete sequence)
  Character,  // `Code` is the key's code (Enter 13, Esc 27, Ctrl-C 3 ...)
  Extended,   // an extended key: 0, then `Code`, its scan code
  Mouse,      // a mouse report: `Buttons` pressed, at `Column`, `Row`
};

// Mouse button bits, as the PC mouse driver reports them.
constexpr uint16_t MouseLeft = 1, MouseRight = 2, MouseMiddle = 4;

struct DecodedKey {
  KeyKind Kind = KeyKind::Nothing;
  uint8_t Code = 0;
  uint16_t Buttons = 0;  // 0 for a release, a motion or a wheel report
  uint16_t Column = 0;   // 1-based, as the terminal counts
  uint16_t Row = 0;
  bool LineFeed = false;  // Enter that ended a line of text (plain backend): LF, CR LF or a lone CR
};

// A key as a character code, or as an extended key's scan code (a scan code
// of 0, a key the PC has no code for, leaves `key` as it is).
inline void SetCharacter(DecodedKey& key, uint8_t code) {
  key.Kind = KeyKind::Character;
  key.Code = code;
}
inline void SetExtended(DecodedKey& key, uint8_t scan) {
  if (scan == 0) return;
  key.Kind = KeyKind::Extended;
  key.Code = scan;
}

// Decodes the first key in `bytes[0 .. count)`. Returns how many bytes it
// took; 0 when the bytes are a beginning that more bytes may complete and
// `final` is false (nothing is taken then). With `final`, or `count` 0, the
// bytes are taken as they stand: a lone Esc is the Esc key, an incomplete
// sequence is dropped.
std::size_t DecodeKey(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key);

// The same for keys typed as lines of text (a pipe, a file, a terminal the
// program cannot drive), where every answer ends in a line end: the line
// end is a key of its own and never part of a sequence. A line feed, a
// carriage return and a line feed, or a lone carriage return, is one Enter
// with `LineFeed` set; a sequence is complete once its line has ended; and
// Esc before a carriage
// return or a line feed is the Esc key (Esc and then Enter is how a person
// or a script gives Esc on a line), where a terminal would give Alt-Enter.
std::size_t DecodeLineKey(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key);

// The keys that have extended codes, for a keyboard that names its keys
// rather than sending bytes (the Windows console): the PC's scan code for
// each alone and with Shift, Ctrl or Alt (Alt before Ctrl before Shift when
// several are held), as the decoder gives them for a terminal's sequences.
enum class PcKey : uint8_t {
  None, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
};
constexpr uint8_t KeyShift = 1, KeyAlt = 2, KeyCtrl = 4;
uint8_t PcScanCode(PcKey key, uint8_t modifiers);
// The PC's extended code for a character typed with Alt (Alt-A 30, Alt-2
// 121, Alt-Enter 28 ...); 0 for a character that has none.
uint8_t PcAltCode(uint8_t character);
