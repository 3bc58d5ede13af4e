// The key decoder: terminal bytes, and lines of text, to PC key codes.
#include "platform/keys.h"

#include <iterator>

#include "platform/codepage.h"
#include "platform/text.h"

namespace {

constexpr uint8_t Escape = 0x1B;

// Modifier bits, as xterm's modifier parameter (value - 1) carries them.
constexpr uint8_t ModShift = 1, ModAlt = 2, ModCtrl = 4, ModMeta = 8;

// The keys that have extended codes, with the PC's scan code for the key
// alone and with Shift, Ctrl and Alt.
enum Named : uint8_t {
  NoKey, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del,
};

struct ScanCodes {
  uint8_t Plain, Shift, Ctrl, Alt;
};

constexpr ScanCodes Families[] = {
    {0, 0, 0, 0},                                                  // NoKey
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},     // F1 - F3
    {62, 87, 97, 107},  {63, 88, 98, 108},  {64, 89, 99, 109},     // F4 - F6
    {65, 90, 100, 110}, {66, 91, 101, 111}, {67, 92, 102, 112},    // F7 - F9
    {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},  // F10 - F12
    // The PC gives the cursor keys the same code with and without Shift.
    {71, 71, 119, 151}, {72, 72, 141, 152}, {73, 73, 132, 153},    // Home Up PgUp
    {75, 75, 115, 155}, {77, 77, 116, 157}, {79, 79, 117, 159},    // Left Right End
    {80, 80, 145, 160}, {81, 81, 118, 161}, {82, 82, 146, 162},    // Down PgDn Ins
    {83, 83, 147, 163},                                            // Del
};

uint8_t ScanCode(Named key, uint8_t modifiers) {
  const ScanCodes& codes = Families[key];
  if (modifiers & (ModAlt | ModMeta)) return codes.Alt;
  if (modifiers & ModCtrl) return codes.Ctrl;
  if (modifiers & ModShift) return codes.Shift;
  return codes.Plain;
}

// "CSI n ~" keys (xterm, VT220, tmux, the Linux console; rxvt's Home and
// End as 7 and 8). Numbers 25 to 34 are F13 to F20 of the VT220, which
// rxvt and the Linux console send for Shift-F3 to Shift-F10.
struct TildeKey {
  Named Key;
  uint8_t Modifiers;
};
constexpr TildeKey TildeKeys[35] = {
    {NoKey, 0}, {Home, 0}, {Ins, 0}, {Del, 0}, {End, 0}, {PgUp, 0}, {PgDn, 0},  // 0 - 6
    {Home, 0},  {End, 0},  {NoKey, 0}, {NoKey, 0},                            // 7 - 10
    {F1, 0},    {F2, 0},   {F3, 0},  {F4, 0},  {F5, 0},  {NoKey, 0},          // 11 - 16
    {F6, 0},    {F7, 0},   {F8, 0},  {F9, 0},  {F10, 0}, {NoKey, 0},          // 17 - 22
    {F11, 0},   {F12, 0},  {F3, ModShift}, {F4, ModShift}, {NoKey, 0},        // 23 - 27
    {F5, ModShift}, {F6, ModShift}, {NoKey, 0}, {F7, ModShift},               // 28 - 31
    {F8, ModShift}, {F9, ModShift}, {F10, ModShift},                          // 32 - 34
};

// Final letters of "CSI A" and "SS3 A" forms.
Named LetterKey(uint8_t final) {
  switch (final) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    default: return NoKey;
  }
}

// The PC's Alt codes for a character typed with Alt (sent as Esc and the
// character): letters by their scan codes, the digit row, and a few keys of
// the enhanced keyboard. 0 for a character without one.
constexpr uint8_t AltLetters[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A - M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N - Z
};

uint8_t AltCode(uint8_t c) {
  if (c >= 'a' && c <= 'z') return AltLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return AltLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '\r':
    case '\n': return 28;   // Alt-Enter
    case 0x7F:
    case 0x08: return 14;   // Alt-Backspace
    case '\t': return 165;  // Alt-Tab
    default: return 0;
  }
}

// Keypad keys in application mode ("SS3 p" is 0 and so on) as the
// characters they stand for.
uint8_t KeypadCharacter(uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + (final - 'p'));
  switch (final) {
    case 'M': return '\r';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default: return 0;
  }
}

void SetMouse(DecodedKey& key, int button, bool press, int column, int row) {
  key.Kind = KeyKind::Mouse;
  key.Column = static_cast<uint16_t>(column < 0 ? 0 : column);
  key.Row = static_cast<uint16_t>(row < 0 ? 0 : row);
  // Bit 5 is motion, bit 6 the wheel: neither is a button press.
  if (!press || (button & (32 | 64))) return;
  switch (button & 3) {
    case 0: key.Buttons = MouseLeft; break;
    case 1: key.Buttons = MouseMiddle; break;
    case 2: key.Buttons = MouseRight; break;
    default: break;  // 3: a release in the old report form
  }
}

// A single byte that is not Esc.
void DecodeByte(uint8_t b, DecodedKey& key) {
  switch (b) {
    case 0: SetExtended(key, 3); break;  // Ctrl-@, as the PC gives it
    case '\n':
      SetCharacter(key, '\r');
      key.LineFeed = true;
      break;
    case 0x7F: SetCharacter(key, 8); break;
    default: SetCharacter(key, b); break;
  }
}

constexpr std::size_t LongestSequence = 40;
constexpr int MaxParameters = 8;

// "Esc [" sequences.
std::size_t DecodeCsi(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key) {
  std::size_t i = 2;
  if (i == count) return final ? 2 : 0;
  // The Linux console's F1 to F5: "Esc [ [ A" to "Esc [ [ E".
  if (bytes[i] == '[') {
    if (count < 4) return final ? count : 0;
    uint8_t c = bytes[3];
    if (c >= 'A' && c <= 'E') SetExtended(key, ScanCode(static_cast<Named>(F1 + (c - 'A')), 0));
    return 4;
  }
  // The old mouse report: "Esc [ M" and three bytes of button, column and
  // row, each plus 32.
  if (bytes[i] == 'M') {
    if (count < 6) return final ? count : 0;
    int button = bytes[3] - 32;
    SetMouse(key, button, (button & 3) != 3, bytes[4] - 32, bytes[5] - 32);
    return 6;
  }
  uint8_t prefix = 0;
  if (bytes[i] >= '<' && bytes[i] <= '?') prefix = bytes[i++];
  int parameters[MaxParameters] = {};
  int parameterCount = 0;
  bool inNumber = false;
  for (;; ++i) {
    if (i >= LongestSequence) return i;  // runaway: dropped
    if (i == count) return final ? count : 0;
    uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (!inNumber) {
        inNumber = true;
        if (parameterCount < MaxParameters) ++parameterCount;
      }
      int& p = parameters[parameterCount - 1];
      if (p < 100000) p = p * 10 + (c - '0');
      continue;
    }
    if (c == ';' || c == ':') {
      if (!inNumber && parameterCount < MaxParameters) ++parameterCount;  // an empty parameter
      inNumber = false;
      continue;
    }
    // rxvt ends modified keys with "$" (Shift); elsewhere it is an
    // intermediate byte.
    if (c == '$' && prefix == 0) break;
    if (c >= 0x20 && c <= 0x2F) continue;      // intermediate bytes
    if (c >= 0x40 && c <= 0x7E) break;         // the final byte
    return i;                                  // broken off: dropped up to here
  }
  uint8_t finalByte = bytes[i];
  std::size_t length = i + 1;
  auto parameter = [&](int n, int fallback) {
    return n < parameterCount && parameters[n] != 0 ? parameters[n] : fallback;
  };
  if (prefix == '<') {
    // The SGR mouse report: "Esc [ < b ; column ; row M" (press) or "m".
    if (finalByte == 'M' || finalByte == 'm')
      SetMouse(key, parameters[0], finalByte == 'M', parameter(1, 0), parameter(2, 0));
    return length;
  }
  if (prefix != 0) return length;  // reports and replies: not keys
  uint8_t modifiers = static_cast<uint8_t>(parameter(1, 1) - 1);
  switch (finalByte) {
    case '~':
    case '$':
    case '^':
    case '@': {
      int number = parameter(0, 0);
      if (number <= 0 || number >= static_cast<int>(std::size(TildeKeys))) return length;
      if (finalByte == '$') modifiers |= ModShift;
      if (finalByte == '^') modifiers |= ModCtrl;
      if (finalByte == '@') modifiers |= ModCtrl | ModShift;
      const TildeKey& tilde = TildeKeys[number];
      if (tilde.Key != NoKey) SetExtended(key, ScanCode(tilde.Key, modifiers | tilde.Modifiers));
      return length;
    }
    case 'Z':
      SetExtended(key, 15);  // Shift-Tab
      return length;
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt's Shift with the cursor keys
      SetExtended(key, ScanCode(LetterKey(static_cast<uint8_t>(UpperAscii(static_cast<char>(finalByte)))), ModShift));
      return length;
    default: {
      // "Esc [ A" and "Esc [ 1 ; m A"; a lone parameter above 1 is a
      // modifier too in older terminals.
      Named named = LetterKey(finalByte);
      if (named == NoKey) return length;
      if (parameterCount < 2 && parameter(0, 1) > 1)
        modifiers = static_cast<uint8_t>(parameter(0, 1) - 1);
      SetExtended(key, ScanCode(named, modifiers));
      return length;
    }
  }
}

// "Esc O" sequences: the VT100's F1 to F4, cursor and keypad keys in
// application mode, optionally with a modifier digit.
std::size_t DecodeSs3(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key) {
  std::size_t i = 2;
  if (i == count) {
    if (!final) return 0;
    SetExtended(key, AltCode('O'));  // nothing followed: Alt-O
    return 2;
  }
  int modifier = 0;
  for (; i < count && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';'); ++i) {
    if (bytes[i] != ';') modifier = modifier * 10 + (bytes[i] - '0');
    if (i >= 8) return i;
  }
  if (i == count) return final ? count : 0;
  uint8_t c = bytes[i];
  if (c < 0x40 || c > 0x7E) return i;
  uint8_t modifiers = static_cast<uint8_t>(modifier > 1 ? modifier - 1 : 0);
  if (c >= 'a' && c <= 'd') {
    // rxvt's Ctrl with the cursor keys.
    SetExtended(key, ScanCode(LetterKey(static_cast<uint8_t>(UpperAscii(static_cast<char>(c)))), ModCtrl));
  } else if (Named named = LetterKey(c); named != NoKey) {
    SetExtended(key, ScanCode(named, modifiers));
  } else if (uint8_t keypad = KeypadCharacter(c); keypad != 0) {
    SetCharacter(key, keypad);
  }
  return i + 1;
}

std::size_t DecodeEscape(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key) {
  if (count == 1) {
    if (!final) return 0;
    SetCharacter(key, Escape);
    return 1;
  }
  uint8_t next = bytes[1];
  if (next == '[') return DecodeCsi(bytes, count, final, key);
  if (next == 'O') return DecodeSs3(bytes, count, final, key);
  if (uint8_t alt = AltCode(next); alt != 0) {
    SetExtended(key, alt);
    return 2;
  }
  if (next >= 0x21 && next <= 0x7E) return 2;  // Alt with a key the PC has no code for
  // Esc before Esc, a control byte or a non-ASCII character: the Esc key,
  // and the next byte begins a key of its own.
  SetCharacter(key, Escape);
  return 1;
}

}  // namespace

std::size_t DecodeKey(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key) {
  key = DecodedKey{};
  if (count == 0) return 0;
  uint8_t first = bytes[0];
  if (first == Escape) return DecodeEscape(bytes, count, final, key);
  if (first < 0x80) {
    DecodeByte(first, key);
    return 1;
  }
  // A UTF-8 character becomes its code-page-437 code; one the PC cannot
  // show is dropped, and a byte that is not UTF-8 counts as its own code.
  char32_t character = 0;
  std::size_t length = 0;
  switch (DecodeUtf8(bytes, count, character, length)) {
    case Utf8Result::Valid: {
      uint8_t code = 0;
      if (UnicodeToCp437(character, code)) SetCharacter(key, code);
      return length;
    }
    case Utf8Result::Incomplete:
      if (!final) return 0;
      [[fallthrough]];
    case Utf8Result::Invalid:
      SetCharacter(key, first);
      return 1;
  }
  return 1;
}

std::size_t DecodeLineKey(const uint8_t* bytes, std::size_t count, bool final, DecodedKey& key) {
  key = DecodedKey{};
  if (count == 0) return 0;
  if (bytes[0] == '\n' || bytes[0] == '\r') {
    if (bytes[0] == '\r' && count == 1 && !final) return 0;  // a line feed may follow
    bool crLf = bytes[0] == '\r' && count > 1 && bytes[1] == '\n';
    // A lone CR ends the line too: a script that sends Enter as a terminal
    // does is read line by line.
    SetCharacter(key, '\r');
    key.LineFeed = true;
    return crLf ? 2 : 1;
  }
  if (bytes[0] == Escape && count > 1 && (bytes[1] == '\r' || bytes[1] == '\n')) {
    SetCharacter(key, Escape);
    return 1;
  }
  // The key is decoded from the bytes before the line end.
  for (std::size_t i = 1; i < count; ++i)
    if (bytes[i] == '\n' || bytes[i] == '\r') return DecodeKey(bytes, i, true, key);
  return DecodeKey(bytes, count, final, key);
}

static_assert(static_cast<int>(PcKey::Del) == Del && static_cast<int>(PcKey::F1) == F1 &&
              static_cast<int>(PcKey::Home) == Home);
static_assert(KeyShift == ModShift && KeyAlt == ModAlt && KeyCtrl == ModCtrl);

uint8_t PcScanCode(PcKey key, uint8_t modifiers) { return ScanCode(static_cast<Named>(key), modifiers); }

uint8_t PcAltCode(uint8_t character) { return AltCode(character); }
