// The framed box, the parameter panel and the file viewer, drawn into the
// console model and read back cell by cell.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "params/panel_of.h"
#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/files.h"
#include "run/exit_handler.h"
#include "run/run_state.h"
#include "screens/header_box.h"
#include "screens/panel.h"
#include "screens/viewer.h"
#include "support/screen_check.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

int keyPipe[2] = {-1, -1};

// Keys for the next reads of the console, as lines of terminal bytes (one
// key a line: each key read takes a line).
void FeedKeys(const std::string& bytes) {
  ASSERT_EQ(::write(keyPipe[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string ScreenRow(int row) {
  char buffer[400];
  std::size_t n = ScreenRowText(row, buffer, sizeof buffer);
  return std::string(buffer, n);
}

class Screens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (keyPipe[0] >= 0) return;
    ASSERT_EQ(::pipe(keyPipe), 0);
    StartConsole(ConsoleBackend::Plain, keyPipe[0]);
  }
  void SetUp() override {
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    SetAttribute(7);
    ClearWindow();
    InitialParameters.Values = FactoryDefaults;
  }
};

void DrawBox() {
  DrawHeaderBox(ReleaseTag.view(), VersionText.view());
}

void DrawPanel() { DrawParameterPanel(PanelOf(InitialParameters.Values)); }

// The box drawn from the cursor's row: where it begins, where the panel and
// the dialogs are anchored, and every row of it.
TEST_F(Screens, BoxRowsAndAnchors) {
  struct {
    int cursorRow;
    int startRow;          // StartRow taken
    int firstBoxRow;       // the screen row of the box's top line
    int headerOrigin;      // PanelOrigin's row after the header box
    int closedOrigin;      // and after CloseBox
  } cases[] = {
      {1, 1, 1, 13, 13},
      {3, 3, 3, 15, 15},
      // Too low for the box and the walk below it: StartRow 5, and the
      // screen scrolls so that the bottom line stands on row 24.
      {20, 5, 6, 25, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursorRow);
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    ClearWindow();
    GotoXY(1, c.cursorRow);
    DrawBox();
    EXPECT_EQ(StartRow, c.startRow);
    EXPECT_EQ(PanelOrigin.Column, 1);
    EXPECT_EQ(PanelOrigin.Row, c.headerOrigin);
    DrawPanel();
    CloseBox();
    EXPECT_EQ(PanelOrigin.Column, 2);
    EXPECT_EQ(PanelOrigin.Row, c.closedOrigin);
    auto header = HeaderRows(PanelValues{});
    int top = c.firstBoxRow;
    for (int r = 0; r < 12; ++r) EXPECT_EQ(ScreenRow(top + r), header[r] + " ") << "row " << top + r;
    for (int r = 12; r < 18; ++r) EXPECT_EQ(ScreenRow(top + r), FramedBlankRow() + " ") << "row " << top + r;
    EXPECT_EQ(ScreenRow(top + 18), BottomLine() + " ");
    // The dialogs' window stops before the frame's right border.
    WindowRect w = GetWindow();
    EXPECT_EQ(w.Left, 1);
    EXPECT_EQ(w.Right, 78);
    EXPECT_EQ(w.Top, 1);
    EXPECT_EQ(w.Bottom, 25);
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), c.closedOrigin);
  }
}

TEST_F(Screens, BoxColours) {
  GotoXY(1, 1);
  DrawBox();
  struct {
    int first, last;
    uint8_t attribute;
  } row2[] = {{1, 2, 10}, {3, 8, 12}, {9, 11, 10}, {12, 71, 7}, {72, 72, 138}, {73, 78, 7}, {79, 79, 10}};
  for (const auto& piece : row2)
    for (int c = piece.first; c <= piece.last; ++c) EXPECT_EQ(ScreenAttribute(c, 2), piece.attribute) << "column " << c;
  EXPECT_EQ(ScreenChar(72, 2), 1);  // the smiling face
  for (int c = 3; c <= 8; ++c) EXPECT_EQ(ScreenAttribute(c, 3), 12) << "version, column " << c;
  for (int c = 12; c <= 78; ++c) EXPECT_EQ(ScreenAttribute(c, 3), 7) << "syntax, column " << c;
  for (int c = 1; c <= 79; ++c) EXPECT_EQ(ScreenAttribute(c, 1), 10);
  EXPECT_EQ(ScreenChar(80, 1), ' ');  // column 80 is never written
  EXPECT_EQ(GetAttribute(), 7);
}

TEST_F(Screens, PanelRedrawsEachFieldInPlace) {
  GotoXY(1, 1);
  DrawBox();
  ParameterValues& p = InitialParameters.Values;
  for (int slot = 4; slot <= 7; ++slot) SetSlotText(p, slot, "ABCDEFGH.XYZ");
  p.SpecCount = 7;
  p.Hidden = 1;
  p.Question = 1;
  p.DaysOld = 99;
  DrawPanel();
  PanelValues shown;
  shown.slots = {"*.BAK", "*.SIK", "*.~??", "ABCDEFGH.XYZ", "ABCDEFGH.XYZ", "ABCDEFGH.XYZ", "ABCDEFGH.XYZ"};
  shown.hidden = shown.question = true;
  shown.daysOld = 99;
  auto expected = HeaderRows(shown);
  for (int r = 5; r <= 11; ++r) EXPECT_EQ(ScreenRow(r), expected[r - 1] + " ") << "row " << r;

  // Shorter entries, an emptied slot and a switch turned off leave nothing
  // of what stood there before.
  SetSlotText(p, 4, "A");
  SetSlotText(p, 7, "");
  p.SpecCount = 6;
  p.Hidden = 0;
  p.DaysOld = 5;
  DrawPanel();
  shown.slots = {"*.BAK", "*.SIK", "*.~??", "A", "ABCDEFGH.XYZ", "ABCDEFGH.XYZ"};
  shown.hidden = false;
  shown.daysOld = 5;
  expected = HeaderRows(shown);
  for (int r = 5; r <= 11; ++r) EXPECT_EQ(ScreenRow(r), expected[r - 1] + " ") << "row " << r;
  EXPECT_EQ(CursorColumn(), PanelOrigin.Column);
  EXPECT_EQ(CursorRow(), PanelOrigin.Row);
}

TEST_F(Screens, WriteHexWord) {
  struct {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "0000"}, {65535, "FFFF"}, {43981, "ABCD"}, {0x0102, "0102"}, {0xF00D, "F00D"}};
  for (const auto& c : cases) {
    GotoXY(1, 1);
    WriteHexWord(c.value);
    EXPECT_EQ(ScreenRow(1).substr(0, 4), c.text);
    EXPECT_EQ(CursorColumn(), 5);
  }
}

// The file viewer, in the console model.
class Viewer : public Screens {
 protected:
  static void SetUpTestSuite() {
    Screens::SetUpTestSuite();
    static TempDir drive;
    ASSERT_EQ(MapDrive('C', drive.path().c_str()), 0);
    ASSERT_EQ(SetUpDrives(), 0);
    ASSERT_EQ(ChangeDirectory("C:\\"), 0);
    root = drive.path();
  }
  static std::string root;
};
std::string Viewer::root;

// Line `n` of a letter whose lines are 41 bytes with their line end, as
// wide as the viewer's inside: "line 07 abc...\r\n".
std::string LetterLine(int n) {
  char start[16];
  std::snprintf(start, sizeof start, "line %02d ", n);
  std::string line = start;
  for (char c = 'a'; line.size() < 39; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) line += c;
  return line + "\r\n";
}

// The same line as the viewer shows it: the line end as two diamonds.
std::string Shown(const std::string& line) {
  std::string shown = line;
  for (char& c : shown)
    if (c == '\r' || c == '\n') c = '\x04';
  return shown;
}

// Lines `first` to `last` as the viewer shows them, one a row.
std::vector<std::string> ShownLines(int first, int last) {
  std::vector<std::string> rows;
  for (int n = first; n <= last; ++n) rows.push_back(Shown(LetterLine(n)));
  return rows;
}

std::vector<std::string> operator+(std::vector<std::string> rows, const std::vector<std::string>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The inside's 16 rows of 41 codes, read cell by cell.
std::vector<std::string> ViewerInside() {
  std::vector<std::string> rows;
  for (int row = 5; row <= 20; ++row) {
    std::string text;
    for (int column = 20; column <= 60; ++column) text += static_cast<char>(ScreenChar(column, row));
    rows.push_back(text);
  }
  return rows;
}

// Pages of 600 bytes run on from where the last one ended and scroll the
// inside up; a read that comes back short (or empty) is the end of the
// file, after which PgDn only beeps. `rows` are the rows from the top, the
// rest of the 16 blank.
TEST_F(Viewer, PagesShowTheLinesOfTheFile) {
  std::string thirty;  // 1230 bytes: two whole pages and 30 bytes
  for (int n = 0; n < 30; ++n) thirty += LetterLine(n);
  std::string onePage;  // 600 bytes: 14 lines and one of 26 bytes
  for (int n = 0; n < 14; ++n) onePage += LetterLine(n);
  const std::string shortLine = "the last line, page one.\r\n";
  onePage += shortLine;
  ASSERT_EQ(onePage.size(), 600u);
  const std::string empty;

  const std::string pgDn = "\x1b[6~\n";
  struct {
    const char* what;
    const std::string& contents;
    std::string keys;  // before Esc, one a line
    std::vector<std::string> rows;
  } cases[] = {
      {"the first page", thirty, "", ShownLines(0, 13) + std::vector<std::string>{Shown(LetterLine(14)).substr(0, 26)}},
      {"the second page runs on and scrolls", thirty, pgDn,
       ShownLines(14, 28) + std::vector<std::string>{Shown(LetterLine(29)).substr(0, 11)}},
      {"\"Q\" pages as PgDn does", thirty, "Q\n",
       ShownLines(14, 28) + std::vector<std::string>{Shown(LetterLine(29)).substr(0, 11)}},
      {"the short last page, then blanks", thirty, pgDn + pgDn, ShownLines(28, 29)},
      {"PgDn after the end changes nothing", thirty, pgDn + pgDn + pgDn, ShownLines(28, 29)},
      {"a whole page is no end", onePage, "", ShownLines(0, 13) + std::vector<std::string>{Shown(shortLine)}},
      {"the read after a whole page is empty", onePage, pgDn, {Shown(shortLine)}},
      {"and is the end", onePage, pgDn + pgDn, {Shown(shortLine)}},
      {"an empty file", empty, pgDn, {}},
  };
  for (const auto& c : cases) {
    WriteFile(root + "/PAGES.TXT", c.contents);
    FeedKeys(c.keys + "\x1b\n");
    SetUp();
    ViewFile("PAGES.TXT");
    std::vector<std::string> expected = c.rows;
    for (std::string& row : expected) row.resize(41, ' ');
    expected.resize(16, std::string(41, ' '));
    EXPECT_EQ(ViewerInside(), expected) << c.what;
  }
}

TEST_F(Viewer, FrameAndControlCharacters) {
  WriteFile(root + "/A.BAK", "one\r\ntwo\tthree\x1b!");
  FeedKeys("\x1b\n");
  ViewFile("A.BAK");
  EXPECT_EQ(ScreenRow(4).substr(0, 18), std::string(18, ' '));
  std::string top = ScreenRow(4).substr(18);
  EXPECT_EQ(TrimRight(top), "╔═══════════ View:        A.BAK ══════════╗");
  EXPECT_EQ(TrimRight(ScreenRow(21).substr(18)), "╚═══════════ <Page↓> ═══ <esc> ═══════════╝");
  EXPECT_EQ(TrimRight(ScreenRow(22)), "");
  // Line ends, tabs and Esc are shown as diamonds; the lines run on.
  EXPECT_EQ(ScreenChar(20, 5), 'o');
  std::string codes;
  for (int c = 20; c <= 35; ++c) codes += static_cast<char>(ScreenChar(c, 5));
  EXPECT_EQ(codes, std::string("one\x04\x04two\x04three\x04!"));
}

TEST_F(Viewer, SaveAndRestoreBringBackScreenWindowAndCursor) {
  SetWindow(2, 14, 78, 21);
  GotoXY(5, 3);
  WriteText("before the viewer");
  int column = WhereX(), row = WhereY();
  uint8_t before[ScreenBufferSize];
  CopyScreenOut(before);
  WriteFile(root + "/B.TXT", "contents");
  FeedKeys("\x1b\n");
  SaveScreen();
  ViewFile("B.TXT");
  RestoreScreen();
  uint8_t after[ScreenBufferSize];
  CopyScreenOut(after);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(before), sizeof before),
            std::string(reinterpret_cast<char*>(after), sizeof after));
  WindowRect w = GetWindow();
  EXPECT_EQ(w.Left, 2);
  EXPECT_EQ(w.Top, 14);
  EXPECT_EQ(w.Right, 78);
  EXPECT_EQ(w.Bottom, 21);
  EXPECT_EQ(WhereX(), column);
  EXPECT_EQ(WhereY(), row);
}

TEST_F(Viewer, NotARegularFileShowsAsEmpty) {
  ASSERT_EQ(::mkfifo((root + "/PIPE").c_str(), 0644), 0);
  FeedKeys("\x1b\n");
  ViewFile("PIPE");  // must not block
  for (int r = 5; r <= 20; ++r) EXPECT_EQ(ScreenRow(r).substr(21, 41), std::string(41, ' ')) << r;
}

}  // namespace
