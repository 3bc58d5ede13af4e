// Code page 437 tables: glyphs, the reverse lookup, UTF-8 and fallbacks.
#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// The glyph of every code as the PC's character generator draws it.
constexpr char32_t GlyphTable[256] = {
    // 0 - 31: the PC shows symbols for the control codes; 0 is blank.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 32 - 127: ASCII, and the house for 127.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2302,
    // 128 - 175: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 176 - 223: shades, box lines, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 224 - 255: Greek letters and mathematics.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct GlyphCode {
  char32_t Character;
  uint8_t Code;
};

// Characters that are not the PC's own glyphs but look like one of them.
constexpr GlyphCode LookAlikes[] = {
    {0x2713, 251},  // check mark: the square root sign serves as one
    {0x2714, 251},  // heavy check mark
    {0x03B2, 225},  // Greek beta: sharp s
    {0x03BC, 230},  // Greek mu: micro sign
    {0x2126, 234},  // ohm sign: omega
    {0x2211, 228},  // summation: capital sigma
    {0x2205, 237},  // empty set: phi
    {0x2208, 238},  // element of: epsilon
    {0x00F8, 237},  // o with stroke: phi
};

constexpr std::size_t ReverseSize = 128 + std::size(LookAlikes);

// Every non-ASCII glyph with its code, sorted by character for a binary
// search. The glyphs of codes 1 to 31 and 127 are in it too, so that a text
// can name them by their Unicode form.
constexpr std::array<GlyphCode, ReverseSize + 32> BuildReverse() {
  std::array<GlyphCode, ReverseSize + 32> table{};
  std::size_t n = 0;
  for (int code = 128; code < 256; ++code) table[n++] = {GlyphTable[code], static_cast<uint8_t>(code)};
  for (const GlyphCode& alike : LookAlikes) table[n++] = alike;
  for (int code = 1; code < 32; ++code) table[n++] = {GlyphTable[code], static_cast<uint8_t>(code)};
  table[n++] = {GlyphTable[127], 127};
  std::sort(table.begin(), table.end(),
            [](const GlyphCode& a, const GlyphCode& b) { return a.Character < b.Character; });
  return table;
}

constexpr auto ReverseTable = BuildReverse();

// Sides reached by the box lines of codes 179 to 218.
constexpr uint8_t U = LineUp, D = LineDown, L = LineLeft, R = LineRight;
constexpr uint8_t BoxSides[218 - 179 + 1] = {
    U | D,         // 179 │
    U | D | L,     // 180 ┤
    U | D | L,     // 181 ╡
    U | D | L,     // 182 ╢
    D | L,         // 183 ╖
    D | L,         // 184 ╕
    U | D | L,     // 185 ╣
    U | D,         // 186 ║
    D | L,         // 187 ╗
    U | L,         // 188 ╝
    U | L,         // 189 ╜
    U | L,         // 190 ╛
    D | L,         // 191 ┐
    U | R,         // 192 └
    U | L | R,     // 193 ┴
    D | L | R,     // 194 ┬
    U | D | R,     // 195 ├
    L | R,         // 196 ─
    U | D | L | R, // 197 ┼
    U | D | R,     // 198 ╞
    U | D | R,     // 199 ╟
    U | R,         // 200 ╚
    D | R,         // 201 ╔
    U | L | R,     // 202 ╩
    D | L | R,     // 203 ╦
    U | D | R,     // 204 ╠
    L | R,         // 205 ═
    U | D | L | R, // 206 ╬
    U | L | R,     // 207 ╧
    U | L | R,     // 208 ╨
    D | L | R,     // 209 ╤
    D | L | R,     // 210 ╥
    U | R,         // 211 ╙
    U | R,         // 212 ╘
    D | R,         // 213 ╒
    D | R,         // 214 ╓
    U | D | L | R, // 215 ╫
    U | D | L | R, // 216 ╪
    U | L,         // 217 ┘
    D | R,         // 218 ┌
};

// ASCII stand-ins for codes 0 to 31, 127 and 128 to 255 (box lines come
// from their sides).
constexpr char LowFallback[] = " oo****o#o#*****><|!PS-|^v><L-^v";
static_assert(sizeof LowFallback == 33);
constexpr char HighFallback[] =
    "CueaaaaceeeiiiAA"  // 128
    "EaAooouuyOUcLYPf"  // 144
    "aiounNao?--\?\?!<>"  // 160
    "###+++++++|+++++"  // 176 (box lines are replaced below)
    "++++-+++++++++++"  // 192
    "++++++++++++####"  // 208
    "aBGpSsutFTOd8fen"  // 224
    "=+><||/~o..vn2# ";  // 240
static_assert(sizeof HighFallback == 129);

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) { return GlyphTable[code]; }

bool UnicodeToCp437(char32_t character, uint8_t& code) {
  if (character < 0x80) {
    code = static_cast<uint8_t>(character);
    return true;
  }
  auto found = std::lower_bound(
      ReverseTable.begin(), ReverseTable.end(), character,
      [](const GlyphCode& entry, char32_t wanted) { return entry.Character < wanted; });
  if (found == ReverseTable.end() || found->Character != character) return false;
  code = found->Code;
  return true;
}

std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

std::size_t Cp437ToUtf8(uint8_t code, char* out) { return EncodeUtf8(GlyphTable[code], out); }

Utf8Result DecodeUtf8(const uint8_t* bytes, std::size_t count, char32_t& character,
                      std::size_t& length) {
  if (count == 0) return Utf8Result::Incomplete;
  uint8_t first = bytes[0];
  if (first < 0x80) {
    character = first;
    length = 1;
    return Utf8Result::Valid;
  }
  std::size_t need;
  char32_t value;
  char32_t lowest;
  if (first >= 0xC2 && first <= 0xDF) {
    need = 2, value = first & 0x1F, lowest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    need = 3, value = first & 0x0F, lowest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    need = 4, value = first & 0x07, lowest = 0x10000;
  } else {
    return Utf8Result::Invalid;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= count) return Utf8Result::Incomplete;
    if ((bytes[i] & 0xC0) != 0x80) return Utf8Result::Invalid;
    value = (value << 6) | (bytes[i] & 0x3F);
    // Reject overlong forms, surrogates and values past U+10FFFF as soon as
    // the second byte tells, so that an invalid start is not waited on.
    if (i == 1) {
      if (need == 3 && first == 0xE0 && bytes[1] < 0xA0) return Utf8Result::Invalid;
      if (need == 3 && first == 0xED && bytes[1] >= 0xA0) return Utf8Result::Invalid;
      if (need == 4 && first == 0xF0 && bytes[1] < 0x90) return Utf8Result::Invalid;
      if (need == 4 && first == 0xF4 && bytes[1] >= 0x90) return Utf8Result::Invalid;
    }
  }
  if (value < lowest) return Utf8Result::Invalid;
  character = value;
  length = need;
  return Utf8Result::Valid;
}

PcCodesResult Utf8ToPcCodes(std::string_view text, char* codes, std::size_t capacity, std::size_t& count,
                            char32_t& refused) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  count = 0;
  refused = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t character = 0;
    std::size_t length = 0;
    // A text of the host ends with its last byte: a character cut short is
    // no character.
    if (DecodeUtf8(bytes + i, text.size() - i, character, length) != Utf8Result::Valid) return PcCodesResult::NotUtf8;
    uint8_t code = 0;
    if (!UnicodeToCp437(character, code)) {
      refused = character;
      return PcCodesResult::NoPcCode;
    }
    if (count < capacity) codes[count] = static_cast<char>(code);
    ++count;
    i += length;
  }
  return PcCodesResult::Valid;
}

namespace {

// The length of the screen character at the start of `bytes`: a valid UTF-8
// character, or one byte that is not valid UTF-8.
std::size_t CharacterLength(const uint8_t* bytes, std::size_t count) {
  char32_t character = 0;
  std::size_t length = 1;
  if (DecodeUtf8(bytes, count, character, length) != Utf8Result::Valid) return 1;
  return length;
}

}  // namespace

std::size_t Utf8CharacterCount(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // Plain ASCII, the common case, eight bytes at a time: one character a
  // byte.
  std::size_t i = 0;
  for (uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, bytes + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  std::size_t characters = i;
  for (; i < text.size(); ++characters) {
    // Plain ASCII, the common case, without the decoder.
    if (bytes[i] < 0x80) {
      ++i;
    } else {
      i += CharacterLength(bytes + i, text.size() - i);
    }
  }
  return characters;
}

std::string_view Utf8LastCharacters(std::string_view text, std::size_t count) {
  std::size_t total = Utf8CharacterCount(text);
  if (total <= count) return text;
  if (total == text.size()) return text.substr(total - count);  // one byte a character
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t start = 0;
  for (std::size_t skip = total - count; skip > 0; --skip) start += CharacterLength(bytes + start, text.size() - start);
  return text.substr(start);
}

char Cp437AsciiFallback(uint8_t code) {
  if (code < 32) return LowFallback[code];
  if (code < 127) return static_cast<char>(code);
  if (code == 127) return '^';
  uint8_t sides = Cp437LineSides(code);
  if (sides == (LineLeft | LineRight)) return '-';
  if (sides == (LineUp | LineDown)) return '|';
  if (sides != 0) return '+';
  return HighFallback[code - 128];
}

uint8_t Cp437LineSides(uint8_t code) {
  if (code < 179 || code > 218) return 0;
  return BoxSides[code - 179];
}

void UpperCaseCodes(char* codes, std::size_t length) {
  // The small letters of the PC character set that have a capital there.
  static constexpr uint8_t Pairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128},
                                         {145, 146}, {148, 153}, {164, 165}, {229, 228}};
  for (std::size_t i = 0; i < length; ++i) {
    auto code = static_cast<uint8_t>(codes[i]);
    if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
    for (const auto& pair : Pairs)
      if (code == pair[0]) code = pair[1];
    codes[i] = static_cast<char>(code);
  }
}
