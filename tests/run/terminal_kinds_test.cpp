// Whole runs of sweepo in the terminals users really have (tmux): terminal
// types the library cannot drive, terminals smaller than 80 x 25 and
// resized ones, no colours, the bell, and a terminal that hangs up while a
// question waits.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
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

std::string Row(const std::vector<std::string>& screen, int row) {
  return row - 1 < static_cast<int>(screen.size()) ? screen[row - 1] : "";
}

// The row's text inside the frame, trailing blanks removed.
std::string Inside(const std::string& row) {
  std::string s = row;
  const std::string bar = "║";
  if (s.rfind(bar, 0) == 0) s = s.substr(bar.size());
  std::size_t end = s.rfind(bar);
  if (end != std::string::npos) s = s.substr(0, end);
  return TrimRight(s);
}

const std::string Question = "DELETE (Y/N, F3 to view file contents) ?";

int Count(const std::vector<std::string>& rows, const std::string& text) {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                        [&](const std::string& row) { return row.find(text) != std::string::npos; }));
}

// The name that the last question shown asks about: the information row
// above it ("   name, date, size Bytes").
std::string AskedName(const std::vector<std::string>& rows) {
  for (std::size_t i = rows.size(); i-- > 0;) {
    std::string inside = Inside(rows[i]);
    if (inside.find(" Bytes") == std::string::npos) continue;
    std::size_t first = inside.find_first_not_of(' ');
    std::size_t comma = inside.find(',');
    if (first == std::string::npos || comma == std::string::npos) return "";
    return inside.substr(first, comma - first);
  }
  return "";
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// An escape sequence that sets a colour: a parameter 30-37, 38, 40-47, 48,
// 90-97 or 100-107 (39 and 49 are the terminal's own colours).
bool HasColour(const std::vector<std::string>& rows) {
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (const auto& row : rows)
    for (auto it = std::sregex_iterator(row.begin(), row.end(), sgr); it != std::sregex_iterator(); ++it) {
      std::string parameters = (*it)[1];
      std::size_t start = 0;
      while (start <= parameters.size()) {
        std::size_t end = parameters.find(';', start);
        if (end == std::string::npos) end = parameters.size();
        int p = end > start ? std::stoi(parameters.substr(start, end - start)) : 0;
        if ((p >= 30 && p <= 38) || (p >= 40 && p <= 48) || (p >= 90 && p <= 97) || (p >= 100 && p <= 107))
          return true;
        start = end + 1;
      }
    }
  return false;
}

class Terminals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    MakeDirs(tree);
  }
  std::string Command(const std::string& parameters, const std::string& program = SweepoBinary()) {
    return program + " --drive C=" + Quote(tree) + " " + parameters;
  }
  // The terminal's settings before and after the command, to tell that the
  // run left them as it found them.
  std::string WithSettingsKept(const std::string& command) {
    return "stty -g > " + Quote(dir / "stty.before") + "; " + command + "; stty -g > " + Quote(dir / "stty.after");
  }
  void ExpectSettingsKept() {
    ASSERT_TRUE(WaitUntil([&] { return Exists(dir / "stty.after"); }, 5s));
    EXPECT_EQ(ReadFile(dir / "stty.after"), ReadFile(dir / "stty.before"));
  }
  std::string at(const std::string& name) { return tree + "/" + name; }
  TempDir dir;
  std::string tree = dir / "tree";
};

// A terminal the library cannot drive gets plain text, with a word about it;
// each question is on the screen before it is answered, and an answer is a
// key and Enter.
TEST_F(Terminals, UndrivableTerminalShowsEachQuestionBeforeItIsAnswered) {
  struct {
    const char* term;
    const char* notice;
  } cases[] = {
      {"dumb", "sweepo: TERM=dumb cannot place the cursor: plain text, answers end with Enter"},
      {"foo", "sweepo: TERM=foo is unknown here: plain text, answers end with Enter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    for (const char* name : {"one.bak", "two.bak", "keep.txt"}) WriteFile(at(name), "12");
    Terminal term(WithSettingsKept("TERM=" + std::string(c.term) + " " + Command("/Q")), 80, 25, tree);
    ASSERT_TRUE(term.WaitForText(Question)) << term.Dump();
    auto shown = term.ScreenAndHistory();
    EXPECT_EQ(Row(shown, 1), c.notice) << term.Dump();
    EXPECT_EQ(Count(shown, "╔════════╤═"), 1) << "the header, once\n" << term.Dump();
    std::string first = AskedName(shown);
    ASSERT_TRUE(first == "one.bak" || first == "two.bak") << term.Dump();
    std::string second = first == "one.bak" ? "two.bak" : "one.bak";
    EXPECT_TRUE(Exists(at(first))) << "nothing is deleted before the answer";

    term.Type("y");
    term.SendKeys({"Enter"});
    ASSERT_TRUE(WaitUntil([&] { return Count(term.ScreenAndHistory(), Question) == 2; })) << term.Dump();
    EXPECT_EQ(AskedName(term.ScreenAndHistory()), second) << term.Dump();
    EXPECT_FALSE(Exists(at(first))) << "the Y deleted the file it answered";
    EXPECT_TRUE(Exists(at(second))) << "and only that one";

    term.Type("n");
    term.SendKeys({"Enter"});
    auto status = term.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << term.Dump();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(Exists(at(first)));
    EXPECT_TRUE(Exists(at(second)));
    EXPECT_TRUE(Exists(at("keep.txt")));
    // The final screen follows, once.
    auto end = term.ScreenAndHistory();
    EXPECT_EQ(Count(end, golden::FilesRow(1)), 1) << term.Dump();
    ExpectSettingsKept();
    std::filesystem::remove(at(second));
    std::filesystem::remove(at("keep.txt"));
  }
}

// 80 x 24, the most common default: the caller wait's line, which after
// the information screen stands on the screen's last row, is still seen.
TEST_F(Terminals, TerminalOf24RowsShowsTheCallerWait) {
  if (PortableBuild) GTEST_SKIP() << "the portable build cannot look at the parent's program: no caller wait";
  WriteFile(at("old.bak"), "1");
  Terminal term("perl -e 'system(@ARGV)' " + Command("?"), 80, 24, tree);
  ASSERT_TRUE(term.WaitForText("   Press any key or button to return to calling program...")) << term.Dump();
  auto screen = term.Screen();
  EXPECT_NE(Row(screen, 24).find("SWEEPO needs a terminal of 80 x 25 (this one is 80 x 24)"), std::string::npos)
      << term.Dump();
  // The cursor stands on the wait's row, at the end of its text.
  auto cursor = term.Cursor();
  EXPECT_NE(Row(screen, cursor.second).find("Press any key"), std::string::npos) << term.Dump();
  term.SendKeys({"x"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(Exists(at("old.bak")));
}

// 60 x 20: the part of the screen around the cursor and a notice; a resize
// to 80 x 25 gives the whole screen, also after a resize to a single cell.
TEST_F(Terminals, SmallTerminalSaysSoAndAResizeShowsTheWholeScreen) {
  WriteFile(at("old.bak"), "1");
  Terminal term(WithSettingsKept(Command("/Q")), 60, 20, tree);
  ASSERT_TRUE(term.WaitForText(Question)) << term.Dump();
  auto small = term.Screen();
  EXPECT_EQ(TrimRight(Row(small, 20)), " SWEEPO needs a terminal of 80 x 25 (this one is 60 x 20)") << term.Dump();
  // The cursor's row, the question's, is in view.
  EXPECT_NE(Row(small, term.Cursor().second).find(Question), std::string::npos) << term.Dump();

  PanelValues panel;
  panel.question = true;
  auto header = HeaderRows(panel);
  auto whole = [&] {
    auto screen = term.Screen();
    for (int r = 2; r <= 13; ++r)
      if (Row(screen, r) != TrimRight(header[r - 2])) return false;
    return Inside(Row(screen, 19)) == "                      " + Question && Row(screen, 20) == BottomLine() &&
           Row(screen, 25).empty();
  };
  for (auto size : {std::make_pair(80, 25), std::make_pair(1, 1), std::make_pair(80, 25)}) {
    term.Resize(size.first, size.second);
    if (size.first == 1) {
      std::this_thread::sleep_for(500ms);
      continue;
    }
    ASSERT_TRUE(WaitUntil(whole)) << term.Dump();
  }
  EXPECT_EQ(term.Cursor(), std::make_pair(64, 19)) << term.Dump();
  term.SendKeys({"n"});
  auto status = term.WaitForExit(20s);
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(Exists(at("old.bak")));
  ExpectSettingsKept();
}

// NO_COLOR, and a terminal without colours: attributes as bold, reverse and
// blink only, in the full screen and in the final screen left behind.
TEST_F(Terminals, NoColourLeavesNoColourInTheTerminal) {
  for (const char* environment : {"NO_COLOR=1", "TERM=vt100"}) {
    SCOPED_TRACE(environment);
    WriteFile(at("old.bak"), "1");
    Terminal term(WithSettingsKept(std::string(environment) + " " + Command("/Q")), 80, 25, tree);
    ASSERT_TRUE(term.WaitForText(Question)) << term.Dump();
    auto colours = term.ScreenWithColours();
    EXPECT_FALSE(HasColour(colours)) << term.Dump();
    // The blinking "Y/N" still blinks.
    EXPECT_TRUE(ParseColourScreen(colours)[18][33].blink) << colours[18];
    term.SendKeys({"y"});
    auto status = term.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << term.Dump();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(Exists(at("old.bak")));
    EXPECT_NE(term.Dump().find(golden::FilesRow(1)), std::string::npos) << term.Dump();
    EXPECT_FALSE(HasColour(term.ScreenWithColours())) << term.Dump();
    ExpectSettingsKept();
  }
}

// A bell written right before the process ends reaches the terminal: the
// report of a failed install and the abort reports ring.
TEST_F(Terminals, BellRightBeforeTheEndReachesTheTerminal) {
  // A program file that holds its parameter block twice cannot be stored.
  const std::string marker("\0\0\x19Sweepo Initial Parameters", 28);
  std::string image = ReadFile(SweepoBinary());
  std::size_t block = image.find(marker);
  ASSERT_NE(block, std::string::npos);
  std::string twice = dir / "bin/sweepo";
  WriteFile(twice, image + image.substr(block, 206));
  ::chmod(twice.c_str(), 0755);

  struct Case {
    const char* name;
    std::string command;
    const char* shownBefore;
    std::vector<std::string> keys;
    const char* report;
    bool needsRoot;
  } cases[] = {
      {"install failed", Command("/I", twice), "-Installation-", {"H", "S"}, "  SWEEPO.EXE install failed!", false},
      {"Ctrl-C at the question", Command("/Q"), "DELETE (", {"C-c"}, "  Aborted!", false},
      {"write-protected disk", Command(""), nullptr, {}, "   Disk is write protected !!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !RunningAsRoot()) continue;
    WriteFile(at("old.bak"), "1");
    std::string command = c.command;
    bool mounted = false;
    if (c.needsRoot) {
      // A read-only file system holding the file; the run starts once the
      // terminal's output is being copied.
      std::string ro = dir / "ro";
      MakeDirs(ro);
      if (!host_faults::MountTmpfs(ro, "size=1m")) continue;
      WriteFile(ro + "/old.bak", "1");
      if (!host_faults::RemountReadOnly(ro, "size=1m")) {
        host_faults::UnmountIfIdle(ro);
        continue;
      }
      mounted = true;
      command = "sleep 1; " + SweepoBinary() + " --drive C=" + Quote(ro);
    }
    std::string copy = dir / (std::string("output-") + (c.needsRoot ? "ro" : c.keys[0]));
    Terminal term(command, 80, 25, tree);
    term.CopyOutputTo(copy);
    if (c.shownBefore != nullptr) {
      ASSERT_TRUE(term.WaitForText(c.shownBefore)) << term.Dump();
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(ReadFile(copy).find('\a'), std::string::npos) << "no bell before the end";
      term.SendKeys(c.keys);
    }
    auto status = term.WaitForExit(20s);
    std::string dump = term.Dump();
    if (mounted) host_faults::UnmountIfIdle(dir / "ro");
    ASSERT_TRUE(status.has_value()) << dump;
    EXPECT_NE(dump.find(c.report), std::string::npos) << dump;
    EXPECT_NE(ReadFile(copy).find('\a'), std::string::npos) << "the bell reached the terminal";
  }
}

// The terminal hangs up while a question waits: the run ends by itself as a
// user break, and nothing is deleted that was not confirmed.
TEST_F(Terminals, HangUpAtAQuestionEndsTheRunAndDeletesNothing) {
  for (const char* environment : {"", "TERM=dumb"}) {
    SCOPED_TRACE(environment);
    WriteFile(at("one.bak"), "1");
    WriteFile(at("two.bak"), "1");
    std::string code = dir / "code";
    ::unlink(code.c_str());
    // The shell outlives the hang-up to tell the program's exit code.
    Terminal term("trap '' HUP; " + std::string(environment) + " " + Command("/Q") + "; echo $? > " + Quote(code),
                  80, 25, tree);
    ASSERT_TRUE(term.WaitForText(Question)) << term.Dump();
    term.HangUp();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(code).empty(); }, 20s)) << "the run did not end";
    EXPECT_EQ(ReadFile(code), "255\n");
    EXPECT_TRUE(Exists(at("one.bak")));
    EXPECT_TRUE(Exists(at("two.bak")));
  }
}

}  // namespace
