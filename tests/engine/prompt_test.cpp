// The delete prompt, the file viewer behind F3 and manual filespec entry, in
// a real terminal (tmux).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_check.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

class Asking : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    MakeDirs(tree);
  }
  std::string Command(const std::string& parameters) {
    return SweepoBinary() + " --drive C='" + tree + "' " + parameters;
  }
  std::string at(const std::string& name) { return tree + "/" + name; }
  TempDir dir;
  std::string tree = dir / "tree";
};

std::string Row(const std::vector<std::string>& screen, int row) {
  return row - 1 < static_cast<int>(screen.size()) ? screen[row - 1] : "";
}

// The row's text inside the frame (columns 2 to 78), trailing blanks removed.
std::string Inside(const std::string& row) {
  std::string s = row;
  const std::string bar = "║";
  if (s.rfind(bar, 0) == 0) s = s.substr(bar.size());
  std::size_t end = s.rfind(bar);
  if (end != std::string::npos) s = s.substr(0, end);
  return TrimRight(s);
}

// Screen columns [first, last] of a captured row.
std::string Columns(const std::string& row, int first, int last) { return Glyphs(ParseColourRow(row), first, last); }

// Waits for the next prompt and returns the name it asks about.
std::string NextPrompt(Terminal& term) {
  if (!term.WaitForText("DELETE (", 10s)) return "";
  std::this_thread::sleep_for(100ms);
  std::string info = Inside(Row(term.Screen(), 17));
  std::size_t comma = info.find(',');
  std::string name = info.substr(0, comma);
  return name.substr(name.find_first_not_of(' '));
}

// The name on the prompt's information row, if any.
std::string NameOnInformationRow(Terminal& term) {
  std::string info = Inside(Row(term.Screen(), 17));
  std::size_t comma = info.find(',');
  if (comma == std::string::npos) return "";
  std::string name = info.substr(0, comma);
  std::size_t first = name.find_first_not_of(' ');
  return first == std::string::npos ? "" : name.substr(first);
}

TEST_F(Asking, EachAnswerDecidesItsFile) {
  WriteFile(at("yes.bak"), "12345");
  SetAgeDays(at("yes.bak"), 0);
  WriteFile(at("no.bak"), "1");
  WriteFile(at("esc.bak"), "1");
  WriteFile(at("enter.bak"), "1");
  WriteFile(at("shiftf6.bak"), "1");
  Terminal term(Command("/Q"), 80, 25, tree);
  std::vector<std::string> asked;
  for (int i = 0; i < 5; ++i) {
    std::string name = NextPrompt(term);
    ASSERT_FALSE(name.empty()) << term.Dump();
    asked.push_back(name);
    auto screen = term.Screen();
    // The prompt as it stands: information line, empty row, question.
    EXPECT_EQ(Inside(Row(screen, 19)), "                      DELETE (Y/N, F3 to view file contents) ?") << term.Dump();
    EXPECT_EQ(Inside(Row(screen, 18)), "");
    EXPECT_EQ(Inside(Row(screen, 15)), "  Path: C:\\");
    auto colours = ParseColourScreen(term.ScreenWithColours())[18];
    EXPECT_TRUE(ColouredAs(colours, 24, 31, 12));
    EXPECT_TRUE(ColouredAs(colours, 32, 34, 12, /*blink=*/true));
    EXPECT_TRUE(ColouredAs(colours, 35, 63, 12));
    if (name == "yes.bak") {
      std::string info = Inside(Row(screen, 17));
      EXPECT_EQ(info.substr(0, 18), "         yes.bak, ") << info;
      EXPECT_NE(info.find(", 5 Bytes"), std::string::npos) << info;
      term.SendKeys({"y"});
    } else if (name == "no.bak") {
      term.SendKeys({"n"});
    } else if (name == "esc.bak") {
      term.SendKeys({"Escape"});
    } else if (name == "enter.bak") {
      term.SendKeys({"Enter"});
    } else {
      term.SendKeys({"S-F6"});  // the extended key with the code of "Y"
    }
    // The next prompt (or the end of the walk) replaces this one.
    for (int wait = 0; wait < 100 && NameOnInformationRow(term) == name; ++wait) std::this_thread::sleep_for(50ms);
  }
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Exists(at("yes.bak")));
  EXPECT_FALSE(Exists(at("shiftf6.bak")));
  EXPECT_TRUE(Exists(at("no.bak")));
  EXPECT_TRUE(Exists(at("esc.bak")));
  EXPECT_TRUE(Exists(at("enter.bak")));
  // With Question on, no time text. The prompt's rows were cleared: below
  // the summary's second row nothing is left of them.
  auto last = term.Screen();
  for (const auto& row : last) EXPECT_EQ(row.find("seconds."), std::string::npos) << term.Dump();
  EXPECT_EQ(Inside(Row(last, 18)), "") << term.Dump();
  EXPECT_EQ(Inside(Row(last, 19)), "");
  EXPECT_EQ(Inside(Row(last, 15)).rfind("  Ready.  ", 0), 0u) << "the status line's row";
}

TEST_F(Asking, ViewerShowsPagesAndGivesThePromptBack) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the letter\r\n";
  WriteFile(at("letter.bak"), text);
  Terminal term(Command("/Q"), 80, 25, tree);
  ASSERT_EQ(NextPrompt(term), "letter.bak") << term.Dump();
  auto before = term.Screen();
  auto cursorBefore = term.Cursor();

  term.SendKeys({"F3"});
  ASSERT_TRUE(term.WaitForText("View:   letter.bak", 5s)) << term.Dump();
  auto view = term.Screen();
  EXPECT_EQ(Columns(Row(view, 4), 19, 61), "╔═══════════ View:   letter.bak ══════════╗") << term.Dump();
  EXPECT_EQ(Columns(Row(view, 21), 19, 61), "╚═══════════ <Page↓> ═══ <esc> ═══════════╝");
  EXPECT_EQ(TrimRight(Columns(Row(view, 22), 19, 61)), "");
  // The text runs on without line breaks, each line end two diamonds.
  std::string first = Row(view, 5);
  EXPECT_NE(first.find("line 0 of the letter♦♦line 1 of"), std::string::npos) << term.Dump();

  term.SendKeys({"NPage"});
  ASSERT_TRUE(term.WaitForText("line 39 ", 5s)) << term.Dump();
  auto last = term.Screen();
  // At the end of the file PgDn only beeps.
  term.SendKeys({"NPage"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(term.Screen(), last);

  term.SendKeys({"Escape"});
  for (int i = 0; i < 100 && term.Screen() != before; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(term.Screen(), before) << term.Dump();
  EXPECT_EQ(term.Cursor(), cursorBefore);

  // "=" opens it as well; the file stays when refused.
  term.SendKeys({"="});
  ASSERT_TRUE(term.WaitForText("View:   letter.bak", 5s)) << term.Dump();
  term.SendKeys({"Escape"});
  for (int i = 0; i < 100 && term.Screen() != before; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(term.Screen(), before);
  term.SendKeys({"n"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(Exists(at("letter.bak")));
}

TEST_F(Asking, CtrlCAtThePromptIsAUserBreak) {
  WriteFile(at("old.bak"), "1");
  WriteFile(at("zz.bak"), "2");
  Terminal term(Command("/Q"), 80, 25, tree);
  std::string first = NextPrompt(term);
  ASSERT_FALSE(first.empty()) << term.Dump();
  term.SendKeys({"C-c"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  // Exit code 0 would tell a caller that the run had completed.
  EXPECT_EQ(*status, 255);
  EXPECT_TRUE(Exists(at("old.bak")));
  EXPECT_TRUE(Exists(at("zz.bak")));
  std::string dump = term.Dump();
  EXPECT_NE(dump.find("^C"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  Aborted!"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("Error 0 at PgmCtr"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("  Ready.  "), std::string::npos) << dump;
}

TEST_F(Asking, FileMatchingTwoFilespecsIsOfferedAgainAfterARefusal) {
  WriteFile(at("abc.bak"), "1");
  Terminal term(Command("/Q /M"), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("File to Delete :", 10s)) << term.Dump();
  term.Type("a*.bak");
  term.SendKeys({"Enter"});
  ASSERT_TRUE(term.WaitForText("A*.BAK", 5s)) << term.Dump();
  term.SendKeys({"Enter"});
  ASSERT_EQ(NextPrompt(term), "abc.bak") << term.Dump();
  term.SendKeys({"n"});
  // The second matching filespec offers it again (the prompt looks the same);
  // offered only once, the run would end and the "y" go nowhere.
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(NextPrompt(term), "abc.bak") << term.Dump();
  term.SendKeys({"y"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_FALSE(Exists(at("abc.bak")));
}

TEST_F(Asking, ManualEntryRefusesWildcardsOnlyAndStoresUpperCase) {
  WriteFile(at("abc.tmp"), "1");
  WriteFile(at("keep.tmp"), "1");
  Terminal term(Command("/M"), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("File to Delete :", 10s)) << term.Dump();
  // The prompt row is the row below the first framed row.
  EXPECT_EQ(Inside(Row(term.Screen(), 15)), " File to Delete :");
  // Every name would match these, whatever stands in front of them; a blank
  // never passes.
  for (const char* refused : {"*.*", "????????.???", "1234567890123", "**", "*?*", "*.**", "a:*", "\\*.*",
                              "c:\\*.*", "*.??? "}) {
    term.Type(refused);
    term.SendKeys({"Enter"});
    ASSERT_TRUE(term.WaitForText("Not allowed!", 5s)) << refused << "\n" << term.Dump();
    auto colours = term.ScreenWithColours();
    auto cells = ParseColourScreen(colours)[14];
    EXPECT_TRUE(ColouredAs(cells, 3, 14, 12, /*blink=*/true)) << colours[14];
    // The prompt comes back on the same row after the pause.
    for (int i = 0; i < 100 && term.Screen()[14].find("Not allowed!") != std::string::npos; ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(Row(term.Screen(), 15).find("File to Delete :"), std::string::npos) << term.Dump();
  }
  term.Type("abc.tmp");
  term.SendKeys({"Enter"});
  ASSERT_TRUE(term.WaitForText("4.      ABC.TMP", 5s)) << term.Dump();
  term.SendKeys({"Enter"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(Exists(at("abc.tmp")));
  EXPECT_TRUE(Exists(at("keep.tmp")));
}

TEST_F(Asking, ThirteenSlotsEndManualEntryWithoutAnEmptyEntry) {
  for (int i = 4; i <= 13; ++i) WriteFile(at(std::string("f") + std::to_string(i) + ".x" + std::to_string(i)), "1");
  Terminal term(Command("/M"), 80, 25, tree);
  for (int i = 4; i <= 13; ++i) {
    ASSERT_TRUE(term.WaitForText("File to Delete :", 10s)) << term.Dump();
    term.Type("*.x" + std::to_string(i));
    term.SendKeys({"Enter"});
    ASSERT_TRUE(term.WaitForText("*.X" + std::to_string(i), 5s)) << term.Dump();
  }
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  for (int i = 4; i <= 13; ++i) EXPECT_FALSE(Exists(at(std::string("f") + std::to_string(i) + ".x" + std::to_string(i)))) << i;
}

}  // namespace
