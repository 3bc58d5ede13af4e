// The console model's rules read back cell by cell, the key and line reads
// of the plain backend fed from a pipe, and the user-break paths in forked
// children.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"

namespace {

// The pipe that stands in for standard input: element 0 is the end the console reads, element 1
// the end the tests write. It outlives a single StartWith, as the console goes on reading from it,
// and -1 marks an end that is closed.
int inputPipe[2] = {-1, -1};

// Skips an end that is already -1, so it can be called before the first pipe exists, after the
// write end was closed early, or twice in a row.
void CloseInput() {
  for (int& fd : inputPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// A fresh console on the plain backend whose keys are `bytes`; with
// `endOfInput` nothing follows them.
void StartWith(const std::string& bytes, bool endOfInput = false) {
  // The pipe of the preceding start goes first; overwriting its descriptors would leak two of them
  // with each case of each table.
  CloseInput();
  ASSERT_EQ(::pipe(inputPipe), 0);
  // The bytes are written before anyone reads, so they must fit the pipe's buffer; a longer text
  // would block here with no reader to empty it.
  ASSERT_EQ(::write(inputPipe[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // A reader meets the end of input when no write end is left. While this one stays open, a read
  // past the last byte waits instead.
  if (endOfInput) {
    ::close(inputPipe[1]);
    // Without the -1, CloseInput would later close this number again, which by then may belong to
    // another file.
    inputPipe[1] = -1;
  }
  StartConsole(ConsoleBackend::Plain, inputPipe[0]);
}

// The result is UTF-8, so its offsets are bytes, not columns: a substr by column is right where
// the row up to there is ASCII. 80 glyphs of at most three bytes each need 240 of the 400 bytes.
std::string RowText(int row) {
  char buffer[400];
  return std::string(buffer, ScreenRowText(row, buffer, sizeof buffer));
}

// Blanks at the front stay, which the field width cases depend on; a row of blanks gives an empty
// string.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Reads PC character codes and not glyphs, from a 1-based column rightwards on one row, so a
// failed comparison prints the numbers themselves.
std::vector<int> Codes(int column, int row, int count) {
  std::vector<int> codes;
  for (int i = 0; i < count; ++i) codes.push_back(ScreenChar(column + i, row));
  return codes;
}

// Every cell '#' in attribute 7, to tell what an operation left alone.
void FillScreen(uint8_t code = '#') {
  // The buffer holds two bytes a cell, the character code and then its attribute, row after row
  // from the top left.
  uint8_t screen[ScreenBufferSize];
  for (std::size_t i = 0; i < ScreenBufferSize; i += 2) {
    screen[i] = code;
    screen[i + 1] = ColourText;
  }
  // Copied in as a block because writing the last cell, at 80,25, as text would scroll the screen
  // and leave a blank bottom row.
  CopyScreenIn(screen);
}

// Each test starts on a fresh console whose input is empty but still open, so a test that reads
// keys must call StartWith with its own bytes or the read would wait.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { StartWith(""); }
};

// ---------------------------------------------------------------------------
// The model

TEST_F(Console, StartsBlankWithTheWholeScreenAsWindow) {
  // Dirties the first cell, so that the blank screen found below is the work of the second start
  // and not a leftover of the fixture's.
  WriteText("x");
  StartWith("");
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column) {
      ASSERT_EQ(ScreenChar(column, row), ' ') << column << "," << row;
      ASSERT_EQ(ScreenAttribute(column, row), ColourText) << column << "," << row;
    }
  WindowRect w = GetWindow();
  EXPECT_EQ(w.Left, 1);
  EXPECT_EQ(w.Top, 1);
  EXPECT_EQ(w.Right, 80);
  EXPECT_EQ(w.Bottom, 25);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(GetAttribute(), ColourText);
}

// A rectangle is taken when its columns lie in 1 to 80, its rows in 1 to 25, and neither pair is
// reversed; a single cell such as 80,25 to 80,25 counts as possible.
TEST_F(Console, SetWindowTakesPossibleRectanglesOnly) {
  struct {
    int left, top, right, bottom;
    bool taken;
  } cases[] = {
      {10, 5, 20, 8, true},  {1, 1, 80, 25, true},   {80, 25, 80, 25, true}, {3, 4, 3, 4, true},
      {0, 1, 80, 25, false}, {1, 0, 80, 25, false},  {1, 1, 81, 25, false},  {1, 1, 80, 26, false},
      {5, 5, 4, 5, false},   {5, 6, 5, 5, false},    {-3, 1, 10, 10, false},
  };
  for (const auto& c : cases) {
    // Gives each case a known state to lose or keep. Position 4,5 in a window starting at 2,3 is
    // column 2+4-1 = 5 and row 3+5-1 = 7 of the screen, the values a refused rectangle must leave.
    SetWindow(2, 3, 40, 20);
    GotoXY(4, 5);
    SetWindow(c.left, c.top, c.right, c.bottom);
    WindowRect w = GetWindow();
    std::string name = std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) +
                       "," + std::to_string(c.bottom);
    if (c.taken) {
      EXPECT_EQ(w.Left, c.left) << name;
      EXPECT_EQ(w.Top, c.top) << name;
      EXPECT_EQ(w.Right, c.right) << name;
      EXPECT_EQ(w.Bottom, c.bottom) << name;
      // A window that is taken also moves the cursor to its top left corner, which reads as 1,1
      // from inside.
      EXPECT_EQ(CursorColumn(), c.left) << name;
      EXPECT_EQ(CursorRow(), c.top) << name;
      EXPECT_EQ(WhereX(), 1) << name;
      EXPECT_EQ(WhereY(), 1) << name;
    } else {
      EXPECT_EQ(w.Left, 2) << name;
      EXPECT_EQ(w.Top, 3) << name;
      EXPECT_EQ(w.Right, 40) << name;
      EXPECT_EQ(w.Bottom, 20) << name;
      EXPECT_EQ(CursorColumn(), 5) << name;
      EXPECT_EQ(CursorRow(), 7) << name;
    }
  }
}

TEST_F(Console, GetAndPutWindowLeaveTheCursor) {
  SetWindow(5, 5, 60, 20);
  WindowRect saved = GetWindow();
  // Back to the full screen, so that GotoXY(30, 10) means the same cell in screen and window terms
  // before the saved window returns.
  SetWindow(1, 1, 80, 25);
  GotoXY(30, 10);
  PutWindow(saved);
  EXPECT_EQ(CursorColumn(), 30);
  EXPECT_EQ(CursorRow(), 10);
  // The cursor stays on its cell while its relative position is counted anew: 30-5+1 = 26 and
  // 10-5+1 = 6.
  EXPECT_EQ(WhereX(), 26);
  EXPECT_EQ(WhereY(), 6);
  WindowRect w = GetWindow();
  EXPECT_EQ(w.Left, 5);
  EXPECT_EQ(w.Bottom, 20);
  PutWindow(WindowRect{0, 1, 80, 25});  // impossible: ignored
  EXPECT_EQ(GetWindow().Left, 5);
}

TEST_F(Console, GotoXYInsideTheWindowOnly) {
  struct {
    int column, row;
    int absoluteColumn, absoluteRow;  // 0: the cursor stays
  } cases[] = {
      {1, 1, 10, 5}, {11, 4, 20, 8}, {6, 2, 15, 6},
      {12, 1, 0, 0}, {1, 5, 0, 0},   {0, 1, 0, 0}, {1, 0, 0, 0}, {-1, -1, 0, 0}, {80, 25, 0, 0},
  };
  for (const auto& c : cases) {
    SetWindow(10, 5, 20, 8);  // 11 columns, 4 rows
    // The position a refused move must keep: 10+3-1 = 12 and 5+2-1 = 6, the fallback values used
    // below.
    GotoXY(3, 2);
    GotoXY(c.column, c.row);
    int column = c.absoluteColumn ? c.absoluteColumn : 12, row = c.absoluteRow ? c.absoluteRow : 6;
    EXPECT_EQ(CursorColumn(), column) << c.column << "," << c.row;
    EXPECT_EQ(CursorRow(), row) << c.column << "," << c.row;
  }
}

TEST_F(Console, WritingWrapsAtTheRightEdgeAndScrollsTheWindowOnly) {
  FillScreen();
  SetWindow(10, 5, 14, 7);  // 5 columns, 3 rows
  // Blanks the inside and leaves the '#' cells around it as a frame, in which a write or scroll
  // outside the window would show.
  ClearWindow();
  WriteText("abcde");
  // The last column written: the cursor is on the next row at once.
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  WriteText("fghij");
  // Changed before the scroll, so that the row scrolled in can be told from one cleared in the
  // older attribute.
  SetAttribute(0x1E);
  WriteText("klmn");
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
  WriteText("o");  // the bottom-right corner: the window scrolls up one row
  // Offset 9 is screen column 10, the window's left edge; the cells before it are '#', one byte
  // each. Window rows 1 to 3 are screen rows 5 to 7, and "abcde" has been scrolled out.
  EXPECT_EQ(Trimmed(RowText(5).substr(9, 5)), "fghij");
  EXPECT_EQ(Trimmed(RowText(6).substr(9, 5)), "klmno");
  EXPECT_EQ(RowText(7).substr(9, 5), "     ");
  EXPECT_EQ(ScreenAttribute(10, 7), 0x1E);  // the new row is in the current attribute
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
  // Nothing outside the window moved.
  for (int row = 4; row <= 8; ++row) {
    EXPECT_EQ(ScreenChar(9, row), '#') << row;
    EXPECT_EQ(ScreenChar(15, row), '#') << row;
  }
  EXPECT_EQ(Codes(10, 4, 5), std::vector<int>(5, '#'));
  EXPECT_EQ(Codes(10, 8, 5), std::vector<int>(5, '#'));
}

TEST_F(Console, WriteAtTheScreensBottomRightCornerScrolls) {
  GotoXY(1, 1);
  WriteChar('T');
  GotoXY(1, 2);
  WriteChar('S');
  GotoXY(80, 25);
  // The scroll comes with the character itself, not with the next write: 'x' ends up on row 24,
  // 'S' moves from row 2 to row 1 and 'T' is lost.
  WriteChar('x');
  EXPECT_EQ(ScreenChar(80, 24), 'x');
  EXPECT_EQ(ScreenChar(80, 25), ' ');
  EXPECT_EQ(ScreenChar(1, 1), 'S');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

// The moves act inside the window: backspace stops at column 1, a line feed goes down without
// returning to column 1, and on the bottom row it scrolls while the cursor's row stays.
TEST_F(Console, ControlCodesAndLineEnds) {
  struct {
    const char* name;
    int column, row;  // start, relative to the window 10,5 - 20,8
    void (*write)();
    int endColumn, endRow;
    bool scrolled;
  } cases[] = {
      {"bell writes nothing", 5, 2, [] { WriteChar(7); }, 5, 2, false},
      {"backspace", 5, 2, [] { WriteChar(8); }, 4, 2, false},
      {"backspace at column 1", 1, 2, [] { WriteChar(8); }, 1, 2, false},
      {"line feed keeps the column", 5, 2, [] { WriteChar(10); }, 5, 3, false},
      {"carriage return", 5, 2, [] { WriteChar(13); }, 1, 2, false},
      {"line end", 5, 2, [] { WriteLineEnd(); }, 1, 3, false},
      {"line feed on the bottom row", 5, 4, [] { WriteChar(10); }, 5, 4, true},
      {"line end on the bottom row", 5, 4, [] { WriteLineEnd(); }, 1, 4, true},
      {"controls inside a text", 5, 2, [] { WriteText("a\r\nb\x07"); }, 2, 3, false},
  };
  for (const auto& c : cases) {
    FillScreen('.');
    SetWindow(10, 5, 20, 8);
    GotoXY(1, 1);
    // A marker in the window's top left cell: a scroll replaces it with the '.' of the row below,
    // so this one cell tells whether the window scrolled.
    WriteChar('T');
    GotoXY(c.column, c.row);
    c.write();
    EXPECT_EQ(WhereX(), c.endColumn) << c.name;
    EXPECT_EQ(WhereY(), c.endRow) << c.name;
    EXPECT_EQ(ScreenChar(10, 5), c.scrolled ? '.' : 'T') << c.name;
    // Cell 14,6 is window position 5,2, where most cases start. The text case alone puts a
    // character there; for the others it shows that control codes are not drawn and that backspace
    // does not erase.
    EXPECT_EQ(ScreenChar(14, 6), std::strcmp(c.name, "controls inside a text") == 0 ? 'a' : '.') << c.name;
  }
}

TEST_F(Console, ClearWindowAndClearToEndOfLine) {
  FillScreen();
  SetWindow(10, 5, 20, 8);
  SetAttribute(0x1F);
  GotoXY(3, 2);
  // From window position 3,2, which is screen cell 12,6, blanks run to the window's edge at column
  // 20 and not to the screen's; they take the current attribute and the cursor stays.
  ClearToEndOfLine();
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(ScreenChar(11, 6), '#');
  for (int column = 12; column <= 20; ++column) {
    EXPECT_EQ(ScreenChar(column, 6), ' ') << column;
    EXPECT_EQ(ScreenAttribute(column, 6), 0x1F) << column;
  }
  EXPECT_EQ(ScreenChar(21, 6), '#');
  // Moves the cursor off the corner, so that finding it at 1,1 afterwards is the work of
  // ClearWindow.
  GotoXY(5, 3);
  ClearWindow();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  for (int row = 5; row <= 8; ++row)
    for (int column = 10; column <= 20; ++column) {
      ASSERT_EQ(ScreenChar(column, row), ' ') << column << "," << row;
      ASSERT_EQ(ScreenAttribute(column, row), 0x1F) << column << "," << row;
    }
  EXPECT_EQ(ScreenChar(9, 5), '#');
  EXPECT_EQ(ScreenChar(21, 8), '#');
  EXPECT_EQ(ScreenChar(10, 4), '#');
  EXPECT_EQ(ScreenChar(10, 9), '#');
}

// A width is a minimum: shorter text is padded on the left and longer text is written whole. "äö"
// in width 4 gets two blanks, as its four bytes are two characters.
TEST_F(Console, FieldWidths) {
  struct {
    const char* name;
    void (*write)();
    const char* shown;
    int characters;
  } cases[] = {
      {"text in a wider field", [] { WriteText("ab", 5); }, "   ab", 5},
      {"text in a narrower field", [] { WriteText("abcdef", 3); }, "abcdef", 6},
      {"empty text in width 4", [] { WriteText("", 4); }, "", 4},
      {"width counts characters, not bytes", [] { WriteText("äö", 4); }, "  äö", 4},
      {"a byte that is not UTF-8 takes a column", [] { WriteText("\x80" "b", 4); }, "  ?b", 4},
      {"character in width 3", [] { WriteChar('x', 3); }, "  x", 3},
      {"integer", [] { WriteInteger(-42, 6); }, "   -42", 6},
      {"integer in a narrower field", [] { WriteInteger(12345, 2); }, "12345", 5},
      {"smallest integer", [] { WriteInteger(INT64_MIN); }, "-9223372036854775808", 20},
  };
  for (const auto& c : cases) {
    StartWith("");
    c.write();
    EXPECT_EQ(Trimmed(RowText(1)), c.shown) << c.name;
    // The trimmed row cannot show padding without text behind it: the empty text in width 4 reads
    // as "", and the cursor at column 5 alone proves that four blanks were written.
    EXPECT_EQ(CursorColumn(), 1 + c.characters) << c.name;
  }
}

// The low four bits of an attribute are the foreground, the next three the background, and the top
// bit is set by a foreground above 15. From 0x10, colour 138 (0x8A) gives 0x9A and colour 16 gives
// 0x90; a foreground below 16 clears the top bit, so 0x9A with 7 becomes 0x17.
TEST_F(Console, SetForegroundAndBackground) {
  struct {
    uint8_t before;
    int foreground;
    uint8_t after;
  } foregrounds[] = {
      {0x10, 7, 0x17},   {0x10, 10, 0x1A},  {0x10, 12, 0x1C}, {0x10, 138, 0x9A},
      {0x10, 140, 0x9C}, {0x10, 15, 0x1F},  {0x10, 16, 0x90}, {0x9A, 7, 0x17}, {0x07, 0, 0x00},
  };
  for (const auto& c : foregrounds) {
    SetAttribute(c.before);
    SetForeground(c.foreground);
    EXPECT_EQ(GetAttribute(), c.after) << "attribute " << int(c.before) << ", foreground " << c.foreground;
  }
  // Three bits of the colour count, so 8 acts as 0 and 9 as 1. The foreground and the top bit
  // stay: 0x9A with background 0 becomes 0x8A.
  struct {
    uint8_t before;
    int background;
    uint8_t after;
  } backgrounds[] = {{0x1A, 2, 0x2A}, {0x1A, 8, 0x0A}, {0x9A, 0, 0x8A}, {0x0A, 9, 0x1A}, {0x0C, 7, 0x7C}};
  for (const auto& c : backgrounds) {
    SetAttribute(c.before);
    SetBackground(c.background);
    EXPECT_EQ(GetAttribute(), c.after) << "attribute " << int(c.before) << ", background " << c.background;
  }
  // Writes use the attribute in force.
  SetAttribute(0);
  // Starts from attribute 0, so that the cell shows what the colour alone contributes: 140 is
  // 0x8C, foreground 12 with the top bit set.
  SetForeground(ColourRejected);
  WriteText("N");
  EXPECT_EQ(ScreenAttribute(1, 1), 140);
}

// Valid UTF-8 without a counterpart gives one '?' a character, while bytes that are not valid give
// one each: the three bytes of "日" become one '?', the three of the surrogate become three.
TEST_F(Console, TextIsWrittenInThePcCharacterSet) {
  struct {
    const char* name;
    const char* text;
    std::vector<int> codes;
  } cases[] = {
      {"box lines", "╔═╗║╚╝╤╧╟╢─│┴", {201, 205, 187, 186, 200, 188, 209, 207, 199, 182, 196, 179, 193}},
      {"smiling face, diamond, down arrow", "☺♦↓", {1, 4, 25}},
      {"square root sign", "√", {251}},
      {"check mark", "✓", {251}},
      {"accented letters", "äöüÄÖÜéß", {132, 148, 129, 142, 153, 154, 130, 225}},
      {"no counterpart", "日€x", {'?', '?', 'x'}},
      // What is not UTF-8 is "?", a byte each, as in the log: never a glyph
      // that would show the name as another.
      {"a byte that is not UTF-8", "a\xffz", {'a', '?', 'z'}},
      {"a Latin-1 name", "Gr\xfc\xdf" "e", {'G', 'r', '?', '?', 'e'}},
      {"truncated at the end", "\xc3", {'?'}},
      {"truncated before ASCII", "\xc3(", {'?', '('}},
      {"truncated three-byte form", "\xe2\x94", {'?', '?'}},
      {"overlong form", "\xc0\xaf", {'?', '?'}},
      {"surrogate", "\xed\xa0\x80", {'?', '?', '?'}},
      // Controls that would act on a terminal or reorder the text.
      {"C1 controls", "a\xc2\x85\xc2\x9b", {'a', '?', '?'}},
      {"bidirectional controls", "\xe2\x80\xae\xe2\x81\xa6x", {'?', '?', 'x'}},
      {"control codes as glyphs", "\x01\x04", {1, 4}},
  };
  for (const auto& c : cases) {
    StartWith("");
    WriteText(c.text);
    EXPECT_EQ(Codes(1, 1, static_cast<int>(c.codes.size())), c.codes) << c.name;
    // The cursor confirms the number of columns taken; a sequence that left an extra blank or '?'
    // behind would pass the comparison of codes but not this one.
    EXPECT_EQ(CursorColumn(), 1 + static_cast<int>(c.codes.size())) << c.name;
  }
}

TEST_F(Console, RowTextReadsTheGlyphsBack) {
  WriteText("╔☺é√");
  // Four glyphs and 76 blanks make up the 80 columns, though the glyphs take more than one byte
  // each.
  EXPECT_EQ(RowText(1), "╔☺é√" + std::string(76, ' '));
  // The first glyph takes three bytes and the second three more, so in five bytes one fits and the
  // count is 3, not 5. A row beyond the screen, such as 26, gives 0.
  char small[5];
  // Only whole characters are given back.
  EXPECT_EQ(ScreenRowText(1, small, sizeof small), 3u);
  EXPECT_EQ(std::string(small, 3), "╔");
  EXPECT_EQ(ScreenRowText(26, small, sizeof small), 0u);
}

TEST_F(Console, ScreenCopiesOutAndBack) {
  SetAttribute(0x1C);
  GotoXY(1, 2);
  WriteText("AB");
  uint8_t saved[ScreenBufferSize];
  CopyScreenOut(saved);
  // Row 2 begins at byte 80*2 = 160; its second character is therefore at 162, with the attribute
  // of the first between them.
  EXPECT_EQ(saved[160], 'A');
  EXPECT_EQ(saved[161], 0x1C);
  EXPECT_EQ(saved[162], 'B');
  EXPECT_EQ(saved[0], ' ');
  EXPECT_EQ(saved[1], ColourText);
  // The screen is blanked before the copy back, as the change count need not rise when a screen
  // equal to the present one is copied in.
  SetAttribute(ColourText);
  ClearWindow();
  uint64_t before = ScreenChangeCount();
  CopyScreenIn(saved);
  EXPECT_GT(ScreenChangeCount(), before);
  EXPECT_EQ(ScreenChar(2, 2), 'B');
  EXPECT_EQ(ScreenAttribute(2, 2), 0x1C);
  uint8_t again[ScreenBufferSize];
  CopyScreenOut(again);
  EXPECT_EQ(std::memcmp(saved, again, ScreenBufferSize), 0);
}

TEST_F(Console, ChangeCountSeesEveryVisibleChange) {
  // The setup runs before the count is read, so its own changes do not enter the result. What
  // counts is the visible outcome: an operation that leaves cells and cursor as they were must not
  // raise the count.
  struct {
    const char* name;
    void (*setup)();
    void (*operation)();
    bool changes;
  } cases[] = {
      {"a character", nullptr, [] { WriteText("x"); }, true},
      {"an attribute alone", nullptr, [] {
         uint8_t screen[ScreenBufferSize];
         CopyScreenOut(screen);
         // Byte 1 is the attribute of the top left cell; its character stays as it was.
         screen[1] = 0x1E;
         CopyScreenIn(screen);
       }, true},
      {"the same screen copied in", nullptr, [] {
         uint8_t screen[ScreenBufferSize];
         CopyScreenOut(screen);
         CopyScreenIn(screen);
       }, false},
      {"cursor moved", nullptr, [] { GotoXY(6, 6); }, true},
      {"cursor put where it is", nullptr, [] { GotoXY(5, 5); }, false},
      {"attribute set", nullptr, [] { SetAttribute(0x4F); }, false},
      {"bell", nullptr, [] { WriteChar(7); }, false},
      {"clear to the end of a blank line", [] { GotoXY(1, 9); }, [] { ClearToEndOfLine(); }, false},
      {"clear to the end of a written line", [] { GotoXY(1, 5); }, [] { ClearToEndOfLine(); }, true},
      {"key test", nullptr, [] { KeyPressed(); }, false},
      {"scroll with the cursor staying", [] { GotoXY(1, 25); }, [] { WriteChar(10); }, true},
      {"scroll of a blank window", [] { ClearWindow(); GotoXY(1, 25); }, [] { WriteChar(10); }, false},
      {"blinking switched on", nullptr, [] { EnableBlink(); }, true},
  };
  for (const auto& c : cases) {
    StartWith("");
    // Every case starts with one 'm' at 5,5 and the cursor on it. Clearing row 5 or scrolling then
    // changes something visible, and GotoXY(5, 5) does not.
    GotoXY(5, 5);
    WriteChar('m');
    GotoXY(5, 5);
    if (c.setup) c.setup();
    uint64_t before = ScreenChangeCount();
    c.operation();
    EXPECT_EQ(ScreenChangeCount() != before, c.changes) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Key and line reads on the plain backend

TEST_F(Console, ReadKeyFromStandardInput) {
  // An extended key takes two reads, a 0 and then its code, so F3 is 0, 61. "\r\n\n\r" is three
  // Enters: the CR LF pair, the lone LF and the lone CR.
  struct {
    const char* name;
    std::string bytes;
    bool endOfInput;
    std::vector<int> keys;
  } cases[] = {
      {"a character", "y", false, {121}},
      {"F3", "\x1bOR", false, {0, 61}},
      {"PgDn", "\x1b[6~", false, {0, 81}},
      {"Ctrl-C is code 3", "\x03", false, {3}},
      {"Enter as a carriage return, as a line feed, and both as one", "\r\n\n\r", false, {13, 13, 13}},
      {"a UTF-8 letter", "\xc3\xa9", false, {130}},
      {"a lone Esc, input still open", "\x1b", false, {27}},
      {"a lone Esc, then the end", "\x1b", true, {27}},
      {"mouse reports are not keys", "\x1b[<0;1;1Mq", false, {113}},
      {"end of input reads as Esc", "", true, {27, 27}},
      {"the last key, then Esc", "a", true, {97, 27}},
      {"an extended key before the end", "\x1b[2~", true, {0, 82, 27}},
  };
  for (const auto& c : cases) {
    StartWith(c.bytes, c.endOfInput);
    std::vector<int> keys;
    // Reads exactly as many keys as expected, since one more would wait for ever in the cases
    // whose input stays open.
    for (std::size_t i = 0; i < c.keys.size(); ++i) keys.push_back(ReadKey());
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// KeyPressed says no although bytes are waiting in the pipe, and it must not consume them: the
// reads around it still give 'a' and then 'b'.
TEST_F(Console, KeyPressedLeavesStandardInputToTheReads) {
  StartWith("a\nb\n");
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'b');
}

// On standard input an answer is a whole line: a key read takes the first
// key of a line and the rest of the line with it, so that "y\n" answers one
// question, not two, and "no\n" is one No.
TEST_F(Console, AnswersFromStandardInputAreLines) {
  // In "yn\n" the first read gives 121 and drops the 'n', so the next finds the end of input, 27.
  // An extended key gives both of its codes before the rest of its line goes: "\x1bOR\ny\n" reads
  // 0, 61, 121.
  struct {
    const char* name;
    std::string bytes;
    const char* reads;  // K a key read, L a line read
    std::vector<std::string> answers;
  } cases[] = {
      {"two answers", "y\nn\n", "KKK", {"121", "110", "27"}},
      {"a line feed alone is Enter", "y\n\n", "KK", {"121", "13"}},
      {"the rest of a line answers nothing", "yn\n", "KKK", {"121", "27", "27"}},
      {"words: their first letters", "no\nyes\nmaybe\n", "KKKK", {"110", "121", "109", "27"}},
      {"a word, then a line", "add\nx.y\n", "KL", {"97", "x.y"}},
      {"Esc on a line", "\x1b\ny\n", "KK", {"27", "121"}},
      {"Esc on a line ended by CR LF", "\x1b\r\ny\r\n", "KK", {"27", "121"}},
      {"F3, Esc and a letter, each on a line", "\x1bOR\n\x1b\nn\n", "KKKK", {"0", "61", "27", "110"}},
      {"Esc in a line read is no text", "\x1b\nabc\n", "LL", {"", "abc"}},
      {"a sequence behind the first key is dropped with the line", "n\x1bOR\ny\n", "KK", {"110", "121"}},
      {"an extended key takes its line feed too", "\x1bOR\ny\n", "KKK", {"0", "61", "121"}},
      {"a key, then a line", "y\nabc\n", "KL", {"121", "abc"}},
      {"a line ended by CR LF, then a key", "abc\r\ny\n", "LK", {"abc", "121"}},
      {"an empty line after a key", "y\n\nz\n", "KLK", {"121", "", "122"}},
      {"lines ended by CR LF", "y\r\nn\r\n", "KKK", {"121", "110", "27"}},
      {"a lone CR is a line of its own: Enter", "\rn\ny\n", "KK", {"13", "110"}},
      {"lines ended by lone CRs", "abc\rdef\rghi\r", "LLL", {"abc", "def", "ghi"}},
      {"keys on lines ended by lone CRs", "yes\rn\r", "KK", {"121", "110"}},
  };
  for (const auto& c : cases) {
    // The input is ended so that a read too many gives 27 instead of waiting; several cases use
    // such a read to prove that nothing was left over.
    StartWith(c.bytes, /*endOfInput=*/true);
    std::vector<std::string> answers;
    // All reads of a case run on one console, so each starts where the one before stopped. A line
    // end left behind by a key read would show as an empty line or an extra Enter.
    for (const char* read = c.reads; *read != '\0'; ++read) {
      if (*read == 'K') {
        answers.push_back(std::to_string(ReadKey()));
      } else {
        char buffer[20];
        answers.emplace_back(buffer, ReadLine(buffer, sizeof buffer));
      }
    }
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST_F(Console, ReadLineFromStandardInput) {
  struct {
    const char* name;
    std::string bytes;
    bool endOfInput;
    // The limit passed to ReadLine, apart from the real size of the buffer. With 3, "abcdef" gives
    // all of "abc", so no room is kept for a terminator and the returned length must be used.
    std::size_t capacity;
    std::string line;
    const char* echo;
  } cases[] = {
      {"a line", "abc\r", false, 10, "abc", "abc"},
      {"Backspace deletes", "ab\x7f" "c\r", false, 10, "ac", "ac"},
      {"Backspace at the start", "ab\b\b\bx\r", false, 10, "x", "x"},
      {"extra characters dropped", "abcdef\r", false, 3, "abc", "abc"},
      {"extended keys ignored", "a\x1bOPb\x1b[Dc\r", false, 10, "abc", "abc"},
      {"control characters ignored", "a\tb\r", false, 10, "ab", "ab"},
      {"line feed ends the line", "a\nb\r", false, 10, "a", "a"},
      {"a UTF-8 letter as its PC code", "\xc3\xa9\r", false, 10, "\x82", "é"},
      {"end of input ends the line", "xy", true, 10, "xy", "xy"},
      {"end of input at once", "", true, 10, "", ""},
  };
  for (const auto& c : cases) {
    StartWith(c.bytes, c.endOfInput);
    char buffer[20];
    std::size_t length = ReadLine(buffer, c.capacity);
    EXPECT_EQ(std::string(buffer, length), c.line) << c.name;
    EXPECT_EQ(Trimmed(RowText(1)), c.echo) << c.name;
    // The cursor goes to the next row also when the line was ended by the end of input, so what is
    // written next starts on a row of its own.
    EXPECT_EQ(CursorColumn(), 1) << c.name;  // the line end
    EXPECT_EQ(CursorRow(), 2) << c.name;
  }
}

TEST_F(Console, BackspaceGoesBackOverAWrappedRow) {
  StartWith("abcdef\x7f\x7f\r");
  // Five columns wide, so "abcde" fills row 1 and 'f' stands on row 2. The first Backspace removes
  // 'f'; the second has to go back up to column 5 of row 1 to remove 'e'.
  SetWindow(1, 1, 5, 25);
  char buffer[10];
  std::size_t length = ReadLine(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, length), "abcd");
  EXPECT_EQ(Trimmed(RowText(1)), "abcd");
  EXPECT_EQ(Trimmed(RowText(2)), "");
  EXPECT_EQ(CursorRow(), 2);
}

// Leading blanks and one sign are taken, then digits up to the first other character: "  12 34" is
// 12. Without a digit directly after the sign the status is 106 and the value 0. A number out of
// range is held at the nearest limit with status 0.
TEST_F(Console, ReadIntegerFromStandardInput) {
  struct {
    std::string bytes;
    bool endOfInput;
    uint16_t status;
    int64_t value;
  } cases[] = {
      {" 42\r", false, 0, 42},
      {"-17abc\r", false, 0, -17},
      {"+5\r", false, 0, 5},
      {"  12 34\r", false, 0, 12},
      {"abc\r", false, 106, 0},
      {"\r", false, 106, 0},
      {"-\r", false, 106, 0},
      {"- 5\r", false, 106, 0},
      {"9223372036854775807\r", false, 0, INT64_MAX},
      {"9223372036854775808\r", false, 0, INT64_MAX},
      {"99999999999999999999999\r", false, 0, INT64_MAX},
      {"-9223372036854775808\r", false, 0, INT64_MIN},
      {"-99999999999999999999999\r", false, 0, INT64_MIN},
      {"7", true, 0, 7},
      {"", true, 106, 0},
  };
  for (const auto& c : cases) {
    StartWith(c.bytes, c.endOfInput);
    // A value that no case expects, so that the 0 of a failed read is seen to be stored and not
    // just left there.
    int64_t value = 99;
    EXPECT_EQ(ReadInteger(value), c.status) << c.bytes;
    EXPECT_EQ(value, c.value) << c.bytes;
  }
}

// ---------------------------------------------------------------------------
// User breaks, each in a forked child that ends through Halt

int readyFd = -1;

// Tells the parent that the child is about to wait, so that its signal
// comes at the right moment.
void Ready() {
  // Each call sends one byte, and the parent answers each byte it waits for with one signal. If
  // the byte cannot be written, the parent gives up waiting and the case fails on its results.
  char byte = 'r';
  [[maybe_unused]] ssize_t done = ::write(readyFd, &byte, 1);
}

// Writes no line end in front of its text; the test expects it on the second row, so the break
// itself must have ended the row holding "^C".
void ReportExit(uint16_t exitCode, ErrorLocation) {
  WriteText("exit procedure ");
  WriteInteger(exitCode);
  WriteLineEnd();
}

// An exit procedure that pauses, as the abort report's tone does.
void SlowExit(uint16_t exitCode, ErrorLocation where) {
  // The Ready of the body brings the first signal and the one here the second. That second break
  // must cut this pause short, so "slow end" is not reached.
  ReportExit(exitCode, where);
  Ready();
  Pause(20000);
  WriteText("slow end");
}

// One case for RunBreakCase. The body and the exit procedure together must call Ready once for
// each signal, or the parent waits for a byte that does not come.
struct BreakCase {
  const char* name;
  std::string input;
  std::vector<int> signals;  // sent one after each Ready
  void (*body)();
  ExitProcedure exitProcedure;
  const char* firstRow;  // the final screen's first row
  const char* notShown;  // a text that must not be on the final screen
};

// An exit code of -1 means that the pipes could not be set up and no child ran; it matches no
// expected code.
struct ChildOutcome {
  int exitCode = -1;
  std::string screen;
  std::chrono::milliseconds elapsed{0};
};

// Runs the body in a child on a plain console, with the child's standard output going to a pipe.
// The parent sends the signals in step with Ready, collects the output up to its end and then
// takes the exit status.
ChildOutcome RunBreakCase(const BreakCase& c) {
  int out[2], ready[2], keys[2];
  ChildOutcome outcome;
  if (::pipe(out) != 0 || ::pipe(ready) != 0 || ::pipe(keys) != 0) return outcome;
  // The input is in the pipe before the fork. Its write end stays open in both processes, so a key
  // read on empty input waits for the signal instead of meeting the end of input.
  if (::write(keys[1], c.input.data(), c.input.size()) != static_cast<ssize_t>(c.input.size())) return outcome;
  // Text still buffered in stdout would be copied into the child by the fork and could be written
  // a second time, into the pipe that is read as the screen.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(ready[0]);
    readyFd = ready[1];
    StartConsole(ConsoleBackend::Plain, keys[0]);
    SetExitProcedure(c.exitProcedure);
    c.body();
    // Reached when the body returns, that is when no break ended the run; the text and exit code 0
    // then make the case fail. Halt also keeps the child from going on into the remaining tests.
    WriteText("body ended");
    Halt(0);
  }
  ::close(out[1]);
  ::close(ready[1]);
  for (int signal : c.signals) {
    struct pollfd waiting = {ready[0], POLLIN, 0};
    char byte;
    // Gives up after 20 seconds, or at once if the child has ended: the parent has closed its own
    // write end, so the read then gives 0 bytes.
    if (::poll(&waiting, 1, 20000) != 1 || ::read(ready[0], &byte, 1) != 1) break;
    // The byte is sent just before the child begins to wait; the delay lets it get into the pause
    // or read that the signal is to interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child, signal);
  }
  // The output is read to its end before waitpid, since a child blocked on a full pipe would not
  // end. The end comes when the child's copy of the write end is gone, as the parent's is closed
  // above.
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) outcome.screen.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A child killed by the signal itself gives 128 plus its number, 130 for SIGINT, which differs
  // from the 255 of a break that was handled.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int fd : {out[0], ready[0], keys[0], keys[1]}) ::close(fd);
  return outcome;
}

// The signal cases break in from outside, while the line read breaks on the byte 3 in its own
// input and needs no signal. In "^Catus" the "^C" has been written over the first two letters of
// "status".
TEST(UserBreak, EndsTheRunWithCaretCAndExitCode255) {
  const BreakCase cases[] = {
      {"SIGINT during a pause", "", {SIGINT},
       [] { WriteText("pausing"); Ready(); Pause(20000); WriteText("after pause"); }, ReportExit,
       "pausing^C", "after pause"},
      {"SIGTERM while the keyboard is polled", "", {SIGTERM},
       [] { WriteText("polling"); Ready(); for (;;) KeyPressed(); }, ReportExit, "polling^C", "body ended"},
      {"SIGHUP while a key is awaited", "", {SIGHUP},
       [] { WriteText("waiting"); Ready(); ReadKey(); WriteText("key read"); }, ReportExit, "waiting^C",
       "key read"},
      {"SIGINT while writing", "", {SIGINT},
       // The break is acted on at the write, at the cursor of the status line.
       [] { Ready(); for (;;) { GotoXY(1, 1); WriteText("status"); } }, ReportExit, "^Catus", "body ended"},
      {"Ctrl-C typed in a line read", "abc\x03" "def\r", {},
       [] { WriteText("Name: "); char line[20]; ReadLine(line, sizeof line); WriteText("line read"); },
       ReportExit, "Name: abc^C", "line read"},
      {"a second break while the exit procedure runs", "", {SIGINT, SIGINT},
       [] { WriteText("pausing"); Ready(); Pause(20000); }, SlowExit, "pausing^C", "slow end"},
  };
  for (const BreakCase& c : cases) {
    ChildOutcome outcome = RunBreakCase(c);
    EXPECT_EQ(outcome.exitCode, 255) << c.name << "\n" << outcome.screen;
    std::string expected = std::string(c.firstRow) + "\nexit procedure 255\n";
    // Compares the start of the screen alone; that the interrupted code did not go on is checked
    // by the text that must be missing.
    EXPECT_EQ(outcome.screen.substr(0, expected.size()), expected) << c.name << "\n" << outcome.screen;
    EXPECT_EQ(outcome.screen.find(c.notShown), std::string::npos) << c.name << "\n" << outcome.screen;
    // The 20-second pauses were cut short by the break.
    EXPECT_LT(outcome.elapsed, std::chrono::milliseconds(10000)) << c.name;
  }
}

// Reading a single key hands Ctrl-C to the caller, unlike a line read. This runs in the test
// process itself, so a break here would end the whole test program. The line feed after the code
// goes with it, and the next key is 'x'.
TEST(UserBreak, ReadKeyGivesCtrlCAsCode3WithoutABreak) {
  StartWith("\x03\nx\n");
  EXPECT_EQ(ReadKey(), 3);
  WriteText("still running");
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(Trimmed(RowText(1)), "still running");
}

}  // namespace
