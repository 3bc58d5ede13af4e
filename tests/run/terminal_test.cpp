// Whole runs of sweepo in a real terminal (tmux): the framed screen row by
// row and colour by colour, the information screen, a first drive that names
// no drive, the summary, and the abort paths.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_texts.h"
#include "support/screen_check.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class InTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    MakeDirs(tree);
  }
  std::string Command(const std::string& parameters, const std::string& hostOptions = "") {
    return SweepoBinary() + " --drive C=" + Quote(tree) + " " + hostOptions + " " + parameters;
  }
  TempDir dir;
  std::string tree = dir / "tree";
};

std::string Row(const std::vector<std::string>& screen, int row) {
  return row - 1 < static_cast<int>(screen.size()) ? screen[row - 1] : "";
}

TEST_F(InTerminal, InformationScreen) {
  WriteFile(tree + "/old.bak", "x");
  Terminal term(Command("?"), 80, 25, tree);
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(Exists(tree + "/old.bak")) << "no drive is walked";

  auto screen = term.Screen();
  std::vector<std::string> header = HeaderRows(PanelValues{});
  // The title replaces the syntax line; the frame closes below the panel and
  // reaches row 24, the header scrolled to rows 1 to 12.
  header[2] = "║ V06.5E │ SWEEPO, free to copy.       more information: see SWEEPO.DOC.      ║";
  for (int r = 1; r <= 12; ++r) EXPECT_EQ(Row(screen, r), TrimRight(header[r - 1])) << "row " << r << "\n" << term.Dump();
  auto inside = [](const std::string& text) {
    std::string row = "║  " + text;
    int used = 3 + static_cast<int>(text.size());
    // Count characters, not bytes, for the separator's line glyphs.
    int chars = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++chars;
    used = 3 + chars;
    return row + std::string(79 - 1 - used, ' ') + "║";
  };
  EXPECT_EQ(Row(screen, 13), inside("   " + Repeat("─", 68)));
  EXPECT_EQ(Row(screen, 14), inside("Syntax: SWEEPO [drive(s)] /[r|h|m|q|n|i|d:n] [-]  ?=Info"));
  EXPECT_EQ(Row(screen, 15), inside("/r: Delete readonly files.               /h: Delete hidden files."));
  EXPECT_EQ(Row(screen, 16), inside("/m: Add filespecs manually.              /q: Ask before every delete."));
  EXPECT_EQ(Row(screen, 17), inside("/n: Delete files with length null Byte."));
  EXPECT_EQ(Row(screen, 18), inside("/i: Install switches and filespecs as default values."));
  EXPECT_EQ(Row(screen, 19), inside("/d:n : Delete only files older than n days.    -: Deactivates switch."));
  for (int r = 20; r <= 23; ++r) EXPECT_EQ(Row(screen, r), FramedBlankRow()) << "row " << r;
  EXPECT_EQ(Row(screen, 24), BottomLine());

  auto colours = term.ScreenWithColours();
  auto cells = ParseColourScreen(colours);
  auto title = cells[2];
  EXPECT_TRUE(ColouredAs(title, 12, 79, 10)) << colours[2];
  auto name = cells[1];
  EXPECT_TRUE(ColouredAs(name, 1, 2, 10));
  EXPECT_TRUE(ColouredAs(name, 3, 8, 12));
  EXPECT_TRUE(ColouredAs(name, 9, 11, 10));
  EXPECT_TRUE(ColouredAs(name, 12, 71, 7));
  EXPECT_TRUE(ColouredAs(name, 72, 72, 10, /*blink=*/true)) << colours[1];
  EXPECT_TRUE(ColouredAs(name, 73, 78, 7));
  EXPECT_TRUE(ColouredAs(name, 79, 79, 10));
  auto switches = cells[14];
  EXPECT_TRUE(ColouredAs(switches, 4, 6, 10));
  EXPECT_TRUE(ColouredAs(switches, 7, 44, 7));
  EXPECT_TRUE(ColouredAs(switches, 45, 47, 10));
}

TEST_F(InTerminal, WalkShowsTheClosedBoxAndTheSummary) {
  WriteFile(tree + "/old.bak", "12345");
  WriteFile(tree + "/sub/draft.~01", "123");
  WriteFile(tree + "/sub/keep.txt", "k");
  Terminal term(Command(""), 80, 25, tree);
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Exists(tree + "/old.bak"));
  EXPECT_FALSE(Exists(tree + "/sub/draft.~01"));
  EXPECT_TRUE(Exists(tree + "/sub/keep.txt"));

  // The run starts on a blank screen and writes one line end first: the box
  // stands on rows 2 to 20, the walk area on rows 14 to 21.
  auto screen = term.Screen();
  std::vector<std::string> header = HeaderRows(PanelValues{});
  EXPECT_EQ(Row(screen, 1), "");
  for (int r = 2; r <= 13; ++r) EXPECT_EQ(Row(screen, r), TrimRight(header[r - 2])) << "row " << r << "\n" << term.Dump();
  EXPECT_EQ(Row(screen, 14), FramedBlankRow());
  std::string ready = Row(screen, 15);
  EXPECT_EQ(ready.rfind("║  Ready.    2 Subdirectories,     3 Files.", 0), 0u) << term.Dump();
  EXPECT_EQ(TrimRight(ready.substr(0, ready.size() - std::string("║").size())),
            "║  Ready.    2 Subdirectories,     3 Files.");
  std::string totals = Row(screen, 17);
  EXPECT_EQ(totals.rfind("║" + golden::FilesRow(2), 0), 0u) << term.Dump();
  EXPECT_NE(totals.find(" seconds. " + golden::BytesText(8)), std::string::npos) << totals;
  EXPECT_EQ(Row(screen, 16), FramedBlankRow());
  EXPECT_EQ(Row(screen, 18), FramedBlankRow());
  EXPECT_EQ(Row(screen, 19), FramedBlankRow());
  EXPECT_EQ(Row(screen, 20), BottomLine());

  auto colours = term.ScreenWithColours();
  auto summary = ParseColourScreen(colours)[14];
  EXPECT_TRUE(ColouredAs(summary, 2, 43, 10)) << colours[14];
}

TEST_F(InTerminal, FirstDriveThatNamesNoDriveEndsBeforeAnythingIsDrawn) {
  WriteFile(tree + "/old.bak", "1");
  // A line of the shell's stands above the run, as a prompt would.
  Terminal term("echo before; " + Command("Q:"), 80, 25, tree);
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 15);
  EXPECT_TRUE(Exists(tree + "/old.bak"));
  // The terminal holds the shell's line and the one line naming the letter:
  // no frame, no message, no blank line of the program's.
  std::vector<std::string> written;
  for (const auto& row : term.Screen())
    if (!row.empty()) written.push_back(row);
  ASSERT_EQ(written.size(), 2u) << term.Dump();
  EXPECT_EQ(written[0], "before");
  EXPECT_EQ(written[1], "sweepo: Q: names no drive (not mapped); map a directory to it: --drive Q=DIR");
  EXPECT_EQ(Row(term.Screen(), 2), written[1]) << term.Dump();
}

TEST_F(InTerminal, CtrlCDuringTheWalkAbortsWith255) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  // A directory that may not be entered holds the walk for three seconds.
  MakeDirs(tree + "/a-closed");
  WriteFile(tree + "/z-late.bak", "1");
  for (int i = 0; i < 20; ++i) WriteFile(tree + "/file" + std::to_string(i) + ".txt", "x");
  GiveToNobody(dir.path());
  ::chmod((tree + "/a-closed").c_str(), 0);
  Terminal term("setpriv --reuid=65534 --regid=65534 --clear-groups -- " + Command(""), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("Wrong Password. Skipped.", 10s)) << term.Dump();
  term.SendKeys({"C-c"});
  auto status = term.WaitForExit(20s);
  ::chmod((tree + "/a-closed").c_str(), 0755);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 255) << term.Dump();
  bool aborted = false, caret = false;
  for (const auto& row : term.Screen()) {
    if (row.find("  Aborted!") != std::string::npos) aborted = true;
    if (row.find("^C") != std::string::npos) caret = true;
  }
  EXPECT_TRUE(aborted) << term.Dump();
  EXPECT_TRUE(caret) << term.Dump();
}

TEST_F(InTerminal, AccessDeniedRowsStandBelowTheStatusLine) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  MakeDirs(tree + "/closed");
  GiveToNobody(dir.path());
  ::chmod((tree + "/closed").c_str(), 0);
  Terminal term("setpriv --reuid=65534 --regid=65534 --clear-groups -- " + Command(""), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("Wrong Password. Skipped.", 10s)) << term.Dump();
  auto screen = term.Screen();
  ::chmod((tree + "/closed").c_str(), 0755);
  // Status line on row 15; the two message rows two and three rows below it.
  EXPECT_EQ(TrimRight(Row(screen, 17).substr(0, Row(screen, 17).rfind("║"))), "║   Access denied to C:\\.") << term.Dump();
  EXPECT_EQ(TrimRight(Row(screen, 18).substr(0, Row(screen, 18).rfind("║"))), "║      Wrong Password. Skipped.");
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // Afterwards both rows are blank again: the summary's second row stands on
  // the first, nothing on the second.
  EXPECT_EQ(Row(term.Screen(), 17).rfind("║" + golden::FilesRow(0), 0), 0u) << term.Dump();
  EXPECT_EQ(Row(term.Screen(), 18), FramedBlankRow()) << term.Dump();
}

TEST_F(InTerminal, WriteProtectedDriveGives150) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
  if (!host_faults::MountTmpfs(tree, "size=1m")) GTEST_SKIP() << "mount refused";
  WriteFile(tree + "/old.bak", "1");
  if (!host_faults::RemountReadOnly(tree, "size=1m")) {
    host_faults::UnmountIfIdle(tree);
    GTEST_SKIP() << "read-only remount refused";
  }
  Terminal term(Command(""), 80, 25, tree);
  auto status = term.WaitForExit(20s);
  std::string dump = term.Dump();
  host_faults::UnmountIfIdle(tree);
  ASSERT_TRUE(status.has_value()) << dump;
  EXPECT_EQ(*status, 150) << dump;
  EXPECT_NE(dump.find("  Aborted!"), std::string::npos) << dump;
  EXPECT_NE(dump.find("   Disk is write protected !!"), std::string::npos) << dump;
}

// A name in another encoding than UTF-8 shows "?" for each byte that is not
// UTF-8, never the PC glyphs of those bytes (which would show another
// name), in the terminal backend and in the plain one alike.
TEST_F(InTerminal, NamesThatAreNotUtf8ShowQuestionMarks) {
  WriteFile(tree + "/Gr\xfc\xdf" "e.bak", "x");
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "terminal");
    // Standard output into a file: the plain backend, whose prompts stand
    // on standard error, the terminal.
    Terminal term(Command("/Q", "") + (plain ? " >" + Quote(dir / "out.txt") : ""), 80, 25, tree);
    ASSERT_TRUE(term.WaitForText("Gr??e.bak")) << term.Dump();
    EXPECT_EQ(term.Dump().find("Grⁿ▀e"), std::string::npos) << term.Dump();
    term.SendKeys({"n", "Enter"});
    auto status = term.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << term.Dump();
    EXPECT_EQ(*status, 0);
  }
  EXPECT_TRUE(Exists(tree + "/Gr\xfc\xdf" "e.bak"));
}

// A filespec typed at /M with a letter beyond ASCII stands on the panel as
// its glyph, in its slot, while the screen is up and on the final screen.
TEST_F(InTerminal, TypedFilespecShowsItsLettersBeyondAsciiOnThePanel) {
  Terminal term(Command("/M"), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("File to Delete :")) << term.Dump();
  term.Type("\xC3\xA9*");
  term.SendKeys({"Enter"});
  const std::string slotFour = "║     4.           É*          │";
  ASSERT_TRUE(term.WaitForText(slotFour)) << term.Dump();
  term.SendKeys({"Enter"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(term.Dump().find(slotFour), std::string::npos) << term.Dump();
  EXPECT_EQ(term.Dump().find("?*"), std::string::npos) << term.Dump();
}

// --list - with standard output a file: the full screen stands on
// standard error's terminal, its question is answered there, the final
// screen stays in the terminal, and the file holds the path alone.
TEST_F(InTerminal, ListOnStandardOutputLeavesTheScreenOnStandardError) {
  WriteFile(tree + "/old.bak", "1");
  std::string out = dir / "out.txt";
  Terminal term(Command("/Q", "--list -") + " >" + Quote(out), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("DELETE (Y/N, F3 to view file contents) ?")) << term.Dump();
  term.SendKeys({"y"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Exists(tree + "/old.bak"));
  EXPECT_EQ(ReadFile(out), std::filesystem::canonical(tree).string() + "/old.bak\n");
  EXPECT_NE(term.Dump().find(golden::FilesRow(1)), std::string::npos) << term.Dump();
}

// The final screen left in the terminal carries its PC colours in every
// cell: the normal attribute is light grey on black, not the terminal's
// default colours, so that a terminal with a light background shows the box
// as the run did. Without colours (NO_COLOR) it is plain text.
TEST_F(InTerminal, FinalScreenCarriesTheColoursOfEveryCell) {
  WriteFile(tree + "/old.bak", "1");
  for (bool colours : {true, false}) {
    SCOPED_TRACE(colours ? "colours" : "NO_COLOR");
    Terminal term(std::string(colours ? "" : "NO_COLOR=1 ") + Command("") + "; echo status=$?", 80, 25, tree);
    ASSERT_TRUE(term.WaitForText("status=0")) << term.Dump();
    auto screen = term.ScreenWithColours();
    auto cells = ParseColourScreen(screen);
    int box = 0;
    for (int row = 1; row < static_cast<int>(cells.size()); ++row) {
      if (Glyphs(cells[row], 1, 1) != "║") continue;
      ++box;
      for (std::size_t column = 0; column + 1 < cells[row].size(); ++column) {
        const Cell& cell = cells[row][column];
        if (colours) {
          EXPECT_NE(cell.foreground, -1) << "row " << row + 1 << " column " << column + 1 << "\n" << screen[row];
          EXPECT_EQ(cell.background, 0) << "row " << row + 1 << " column " << column + 1 << "\n" << screen[row];
        } else {
          EXPECT_EQ(cell.foreground, -1) << screen[row];
          EXPECT_EQ(cell.background, -1) << screen[row];
        }
      }
    }
    EXPECT_GE(box, 15) << term.Dump();
    // The panel's text is light grey (7), the frame light green.
    int text = 0;
    for (const auto& row : cells) {
      if (Glyphs(row, 3, 18) != "Files to delete:") continue;
      ++text;
      if (colours) {
        EXPECT_TRUE(ColouredAs(row, 3, 18, 7)) << term.Dump();
      }
    }
    EXPECT_EQ(text, 1) << term.Dump();
    // The shell's line behind it is in the terminal's own colours again.
    auto last = cells.back();
    for (const auto& row : cells)
      if (Glyphs(row, 1, 7) == "status=") last = row;
    EXPECT_EQ(last[0].foreground, -1);
    EXPECT_EQ(last[0].background, -1);
  }
}

}  // namespace
