// The key decoder fed the bytes that real terminals send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace {

// Every key in `bytes` as the PC's key reads give it ("0 61" for F3), mouse
// reports as "mouse buttons@column,row", an Enter that came as a line end
// as "LF"; the bytes are complete, so the last ones are taken as they
// stand. `decode` is the terminal's decoder or the one for lines of text.
std::string Decode(const std::string& bytes, decltype(DecodeKey)* decode = DecodeKey) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t at = 0;
  std::string out;
  while (at < bytes.size()) {
    DecodedKey key;
    std::size_t used = decode(data + at, bytes.size() - at, true, key);
    if (used == 0) return out + "<stuck>";
    at += used;
    std::string item;
    switch (key.Kind) {
      case KeyKind::Character: item = key.LineFeed ? "LF" : std::to_string(key.Code); break;
      case KeyKind::Extended: item = "0 " + std::to_string(key.Code); break;
      case KeyKind::Mouse:
        item = "mouse " + std::to_string(key.Buttons) + "@" + std::to_string(key.Column) + "," +
               std::to_string(key.Row);
        break;
      case KeyKind::Nothing: continue;
    }
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

struct KeyCase {
  const char* name;
  std::string bytes;
  const char* codes;
};

const std::vector<KeyCase> TerminalKeys = {
    // Characters as themselves, the PC's control keys.
    {"letter", "a", "97"},
    {"capital", "Z", "90"},
    {"Enter (CR)", "\r", "13"},
    {"Enter (LF)", "\n", "LF"},
    {"Backspace (DEL)", "\x7f", "8"},
    {"Backspace (BS)", "\x08", "8"},
    {"Tab", "\t", "9"},
    {"Ctrl-A", "\x01", "1"},
    {"Ctrl-C", "\x03", "3"},
    {"Ctrl-Z", "\x1a", "26"},
    {"Ctrl-@", std::string(1, '\0'), "0 3"},
    {"UTF-8 e acute", "\xc3\xa9", "130"},
    {"UTF-8 sharp s", "\xc3\x9f", "225"},
    {"no PC counterpart", "\xe6\x97\xa5", ""},
    {"byte that is not UTF-8", "\xff", "255"},
    // F1 to F10 in xterm/tmux form, VT220 form and the Linux console's.
    {"F1 SS3", "\x1bOP", "0 59"},
    {"F2 SS3", "\x1bOQ", "0 60"},
    {"F3 SS3", "\x1bOR", "0 61"},
    {"F4 SS3", "\x1bOS", "0 62"},
    {"F1 VT220", "\x1b[11~", "0 59"},
    {"F2 VT220", "\x1b[12~", "0 60"},
    {"F3 VT220", "\x1b[13~", "0 61"},
    {"F4 VT220", "\x1b[14~", "0 62"},
    {"F5", "\x1b[15~", "0 63"},
    {"F6", "\x1b[17~", "0 64"},
    {"F7", "\x1b[18~", "0 65"},
    {"F8", "\x1b[19~", "0 66"},
    {"F9", "\x1b[20~", "0 67"},
    {"F10", "\x1b[21~", "0 68"},
    {"F11", "\x1b[23~", "0 133"},
    {"F12", "\x1b[24~", "0 134"},
    {"F1 Linux console", "\x1b[[A", "0 59"},
    {"F3 Linux console", "\x1b[[C", "0 61"},
    {"F5 Linux console", "\x1b[[E", "0 63"},
    // Cursor keys in normal and application mode, Home and End variants.
    {"Up", "\x1b[A", "0 72"},
    {"Down", "\x1b[B", "0 80"},
    {"Right", "\x1b[C", "0 77"},
    {"Left", "\x1b[D", "0 75"},
    {"Up application", "\x1bOA", "0 72"},
    {"Left application", "\x1bOD", "0 75"},
    {"Home CSI H", "\x1b[H", "0 71"},
    {"Home SS3 H", "\x1bOH", "0 71"},
    {"Home 1~", "\x1b[1~", "0 71"},
    {"Home 7~", "\x1b[7~", "0 71"},
    {"End CSI F", "\x1b[F", "0 79"},
    {"End SS3 F", "\x1bOF", "0 79"},
    {"End 4~", "\x1b[4~", "0 79"},
    {"End 8~", "\x1b[8~", "0 79"},
    {"PgUp", "\x1b[5~", "0 73"},
    {"PgDn", "\x1b[6~", "0 81"},
    {"Ins", "\x1b[2~", "0 82"},
    {"Del", "\x1b[3~", "0 83"},
    // Modified keys: xterm's ";m" parameter, and the VT220 F13-F20 that
    // rxvt and the Linux console send for Shift-F3 to Shift-F10.
    {"Shift-F6", "\x1b[17;2~", "0 89"},
    {"Shift-F6 as F16", "\x1b[29~", "0 89"},
    {"Shift-F1", "\x1b[1;2P", "0 84"},
    {"Shift-F10", "\x1b[21;2~", "0 93"},
    {"Ctrl-F1", "\x1b[1;5P", "0 94"},
    {"Ctrl-F10", "\x1b[21;5~", "0 103"},
    {"Alt-F1", "\x1b[1;3P", "0 104"},
    {"Alt-F10", "\x1b[21;3~", "0 113"},
    {"Shift-F11", "\x1b[23;2~", "0 135"},
    {"Ctrl-F12", "\x1b[24;5~", "0 138"},
    {"Shift-Up is Up", "\x1b[1;2A", "0 72"},
    {"Ctrl-Left", "\x1b[1;5D", "0 115"},
    {"Ctrl-Right", "\x1b[1;5C", "0 116"},
    {"Ctrl-Home", "\x1b[1;5H", "0 119"},
    {"Ctrl-End", "\x1b[1;5F", "0 117"},
    {"Ctrl-PgUp", "\x1b[5;5~", "0 132"},
    {"Ctrl-PgDn", "\x1b[6;5~", "0 118"},
    {"Alt-Up", "\x1b[1;3A", "0 152"},
    {"Shift-Tab", "\x1b[Z", "0 15"},
    // Alt as an Esc prefix.
    {"Alt-1", "\x1b" "1", "0 120"},
    {"Alt-2", "\x1b" "2", "0 121"},
    {"Alt-0", "\x1b" "0", "0 129"},
    {"Alt-A", "\x1b" "a", "0 30"},
    {"Alt-Q", "\x1b" "q", "0 16"},
    {"Alt-M", "\x1bM", "0 50"},
    {"Alt-X", "\x1bX", "0 45"},
    {"Alt-O at the end", "\x1bO", "0 24"},
    // Esc alone and Esc before other keys.
    {"Esc alone", "\x1b", "27"},
    {"Esc Esc", "\x1b\x1b", "27 27"},
    // At a terminal Esc is sent alone, so Esc and Enter at once is Alt.
    {"Esc before Enter is Alt-Enter at a terminal", "\x1b\r", "0 28"},
    {"Esc before a line feed is Alt-Enter at a terminal", "\x1b\n", "0 28"},
    {"Esc before Ctrl-C", "\x1b\x03", "27 3"},
    {"keys in a row", "\x1b[6~\x1b[6~\x1b", "0 81 0 81 27"},
    {"F3 between letters", "y\x1bORn", "121 0 61 110"},
    // Sequences the PC has no key for are dropped whole.
    {"unknown tilde key", "\x1b[99~x", "120"},
    {"device attributes reply", "\x1b[?1;2cx", "120"},
    {"focus report", "\x1b[Ix", "120"},
    {"bracketed paste marks", "\x1b[200~ab\x1b[201~", "97 98"},
    {"Alt with a symbol", "\x1b!x", "120"},
    {"sequence broken off", "\x1b[1;\x03", "3"},
    {"incomplete sequence at the end", "\x1b[1;5", ""},
    // Mouse reports: never keys.
    {"SGR left press", "\x1b[<0;10;5M", "mouse 1@10,5"},
    {"SGR middle press", "\x1b[<1;3;4M", "mouse 4@3,4"},
    {"SGR right press", "\x1b[<2;1;1M", "mouse 2@1,1"},
    {"SGR release", "\x1b[<0;10;5m", "mouse 0@10,5"},
    {"SGR wheel", "\x1b[<64;1;1M", "mouse 0@1,1"},
    {"SGR motion", "\x1b[<32;7;7M", "mouse 0@7,7"},
    {"SGR with Ctrl held", "\x1b[<16;2;2M", "mouse 1@2,2"},
    {"X10 left press", "\x1b[M !!", "mouse 1@1,1"},
    {"X10 release", "\x1b[M#**", "mouse 0@10,10"},
    {"press between keys", "a\x1b[<0;200;50Mb", "97 mouse 1@200,50 98"},
};

TEST(KeyDecoder, TerminalSequences) {
  for (const KeyCase& c : TerminalKeys) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

// A sequence split across reads must not come out as stray characters:
// every beginning of a sequence waits for more bytes.
TEST(KeyDecoder, BeginningsOfSequencesWait) {
  for (const KeyCase& c : TerminalKeys) {
    if (c.bytes.size() < 2 || (c.bytes[0] != '\x1b' && static_cast<unsigned char>(c.bytes[0]) < 0x80))
      continue;
    // These end in a beginning that only the end of input completes.
    if (std::string(c.name).find("at the end") != std::string::npos) continue;
    // The first key of the case: its length when all bytes are there.
    DecodedKey whole;
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    std::size_t length = DecodeKey(data, c.bytes.size(), true, whole);
    for (std::size_t prefix = 1; prefix < length; ++prefix) {
      DecodedKey key;
      EXPECT_EQ(DecodeKey(data, prefix, false, key), 0u) << c.name << ", first " << prefix << " bytes";
    }
    DecodedKey again;
    EXPECT_EQ(DecodeKey(data, c.bytes.size(), false, again), length) << c.name;
    EXPECT_EQ(again.Kind, whole.Kind) << c.name;
    EXPECT_EQ(again.Code, whole.Code) << c.name;
  }
}

// Keys typed as lines (a pipe, a file, a terminal the program cannot
// drive): the line end is one key of its own, no sequence reaches over it,
// and Esc before it is Esc, which a script or a person at a dumb terminal
// can only send as Esc and Enter. Beside each the terminal's reading of the
// same bytes.
TEST(KeyDecoder, LinesOfText) {
  struct {
    const char* name;
    std::string bytes;
    const char* lineKeys;
    const char* terminalKeys;
  } cases[] = {
      {"a word", "yes\n", "121 101 115 LF", "121 101 115 LF"},
      {"CR LF is one line end", "y\r\n", "121 LF", "121 13 LF"},
      {"an empty line", "\n\r\n", "LF LF", "LF 13 LF"},
      {"a lone CR ends a line", "a\rb\n", "97 LF 98 LF", "97 13 98 LF"},
      {"lines ended by lone CRs", "*.bak\rx\r\r", "42 46 98 97 107 LF 120 LF LF", "42 46 98 97 107 13 120 13 13"},
      {"a CR at the end of the input ends the line", "\r", "LF", "13"},
      {"Esc on a line", "\x1b\n", "27 LF", "0 28"},
      {"Esc on a line ended by CR LF", "\x1b\r\n", "27 LF", "0 28 LF"},
      {"Esc on a line ended by CR", "\x1b\r", "27 LF", "0 28"},
      {"F3 on a line ended by CR", "\x1bOR\ry\r", "0 61 LF 121 LF", "0 61 13 121 13"},
      {"a sequence a CR breaks off", "\x1b[1;5\rx\r", "LF 120 LF", "13 120 13"},
      {"Esc on one line, letters on the next", "\x1b\nOR\n", "27 LF 79 82 LF", "0 28 79 82 LF"},
      {"Esc Esc", "\x1b\x1b\n", "27 27 LF", "27 0 28"},
      {"F3 on a line", "\x1bOR\n", "0 61 LF", "0 61 LF"},
      {"PgDn on a line ended by CR LF", "\x1b[6~\r\n", "0 81 LF", "0 81 13 LF"},
      {"Alt-A on a line", "\x1b" "a\n", "0 30 LF", "0 30 LF"},
      {"a sequence the line end breaks off", "\x1b[1;5\nx\n", "LF 120 LF", "LF 120 LF"},
      {"a mouse report the line end breaks off", "\x1b[M\nab\n", "LF 97 98 LF", "mouse 0@65,66 LF"},
      {"a UTF-8 letter the line end breaks off", "\xc3\nx\n", "195 LF 120 LF", "195 LF 120 LF"},
      {"Ctrl-C on a line", "\x03\n", "3 LF", "3 LF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes, DecodeLineKey), c.lineKeys) << c.name;
    EXPECT_EQ(Decode(c.bytes), c.terminalKeys) << c.name;
  }
}

// What may still be the beginning of a key waits for more input; once the
// line has ended, nothing waits.
TEST(KeyDecoder, LinesWaitOnlyUntilTheirEnd) {
  struct {
    std::string bytes;
    std::size_t taken;  // by the first key, with more input to come
  } cases[] = {
      {"\x1b", 0}, {"\r", 0}, {"\x1bO", 0}, {"\x1b[1;5", 0}, {"\xc3", 0},
      {"\x1b\n", 1}, {"\x1b\r", 1}, {"\r\n", 2}, {"\r\x1b", 1}, {"\x1b[1;5\n", 5}, {"\xc3\n", 1},
  };
  for (const auto& c : cases) {
    DecodedKey key;
    EXPECT_EQ(DecodeLineKey(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), false, key), c.taken)
        << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsUntilFinal) {
  const uint8_t esc[] = {0x1b};
  DecodedKey key;
  EXPECT_EQ(DecodeKey(esc, 1, false, key), 0u);
  EXPECT_EQ(DecodeKey(esc, 1, true, key), 1u);
  EXPECT_EQ(key.Kind, KeyKind::Character);
  EXPECT_EQ(key.Code, 27);
}

}  // namespace
