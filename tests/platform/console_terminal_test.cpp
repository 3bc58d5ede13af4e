// The terminal backend in a real terminal (tmux): glyphs, colours, the
// cursor, keys, the user break, suspension, standard error and the mouse,
// and the final screen left in the terminal after the program ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

// The demo in a terminal, with its exit status echoed after it: the status
// line shows where the program left the cursor, right below its final
// screen.
std::string DemoCommand(const std::string& mode, const std::string& before = "",
                        const std::string& after = "") {
  return before + DriverBinary("platform_console_demo") + " " + mode + after +
         "; echo status=$?";
}

bool Contains(const std::vector<std::string>& rows, const std::string& text) {
  for (const auto& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
  return 0;
}

// Raw bytes into the terminal's input, as the terminal itself would send
// them (tmux send-keys -H takes them in hexadecimal).
void SendBytes(Terminal& terminal, const std::string& bytes) {
  std::vector<std::string> keys = {"-H"};
  static const char* digits = "0123456789abcdef";
  for (unsigned char b : bytes) keys.push_back(std::string{digits[b >> 4], digits[b & 15]});
  terminal.SendKeys(keys);
}

class TerminalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalConsole, GlyphsColoursCursorKeysAndTheFinalScreen) {
  Terminal terminal(DemoCommand("show"));
  ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
  auto screen = terminal.Screen();
  ASSERT_GE(screen.size(), 6u);
  EXPECT_EQ(screen[0], "╔════╗");
  EXPECT_EQ(screen[1], "║☺♦↓√║");
  EXPECT_EQ(screen[2], "╚════╝");
  EXPECT_EQ(screen[3], "Blink plain YellowOnBlue");
  EXPECT_EQ(screen[4], "Accents: äöüé ß");
  EXPECT_EQ(screen[5], "Key:");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(6, 6));

  auto colours = terminal.ScreenWithColours();
  ASSERT_GE(colours.size(), 4u);
  EXPECT_NE(colours[0].find("\x1b[92m"), std::string::npos) << colours[0];  // light green frame
  EXPECT_NE(colours[1].find("\x1b[91m☺"), std::string::npos) << colours[1];  // light red name
  EXPECT_NE(colours[3].find("\x1b[5m"), std::string::npos) << colours[3];    // blinking
  EXPECT_NE(colours[3].find("\x1b[93m\x1b[44mYellowOnBlue"), std::string::npos) << colours[3];

  terminal.SendKeys({"F3"});
  ASSERT_TRUE(terminal.WaitForText("code 0 61")) << terminal.Dump();
  terminal.Type("abc");
  terminal.SendKeys({"BSpace"});
  terminal.Type("d");
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();

  // The final screen stays in the terminal's normal screen, with its
  // colours, and the shell's next line stands right below it.
  screen = terminal.Screen();
  ASSERT_GE(screen.size(), 10u) << terminal.Dump();
  EXPECT_EQ(screen[0], "╔════╗") << terminal.Dump();
  EXPECT_EQ(screen[1], "║☺♦↓√║");
  EXPECT_EQ(screen[5], "Key: code 0 61");
  EXPECT_EQ(screen[6], "Line: abd");
  EXPECT_EQ(screen[7], "Line [abd]");
  EXPECT_EQ(screen[8], "Done");
  EXPECT_EQ(screen[9], "status=0");
  colours = terminal.ScreenWithColours();
  EXPECT_NE(colours[0].find("92m"), std::string::npos) << colours[0];
  EXPECT_NE(colours[3].find("5m"), std::string::npos) << colours[3];
  EXPECT_NE(colours[3].find("44mYellowOnBlue"), std::string::npos) << colours[3];
}

TEST_F(TerminalConsole, SmallerTerminalShowsThePartAroundTheCursorAndANotice) {
  Terminal terminal(DemoCommand("show"), 20, 4);
  ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
  // Three rows of the screen, the ones down to the cursor's row 6, and the
  // notice on the last row.
  auto screen = terminal.Screen();
  ASSERT_GE(screen.size(), 4u) << terminal.Dump();
  EXPECT_EQ(screen[0], "Blink plain YellowOn") << terminal.Dump();
  EXPECT_EQ(screen[1], "Accents: äöüé ß");
  EXPECT_EQ(screen[2], "Key:");
  EXPECT_EQ(screen[3], " 80x25, not 20x4");
  EXPECT_EQ(terminal.Cursor(), std::make_pair(6, 3));
  // The view follows the cursor down to the line read.
  terminal.SendKeys({"F3"});
  ASSERT_TRUE(terminal.WaitForText("Line:")) << terminal.Dump();
  screen = terminal.Screen();
  EXPECT_EQ(screen[1], "Key: code 0 61") << terminal.Dump();
  EXPECT_EQ(screen[2], "Line:");
  terminal.Type("a");
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();
  // The final screen is left in the scrollback cut at the terminal's
  // width: no row wraps onto a second one.
  auto history = terminal.ScreenAndHistory();
  int blink = RowOf(history, "Blink plain");
  ASSERT_GT(blink, 0) << terminal.Dump();
  ASSERT_LT(blink + 5, static_cast<int>(history.size()));
  EXPECT_EQ(history[blink - 1], "Blink plain YellowOn");
  EXPECT_EQ(history[blink], "Accents: äöüé ß");
  EXPECT_EQ(history[blink + 1], "Key: code 0 61");
  EXPECT_EQ(history[blink + 2], "Line: a");
  EXPECT_EQ(history[blink + 3], "Line [a]");
  EXPECT_EQ(history[blink + 4], "Done");
  EXPECT_FALSE(Contains(history, "SWEEPO needs")) << "the notice is not part of the final screen";
}

// The notice fits the width it has and always says the size.
TEST_F(TerminalConsole, SmallTerminalNoticeFitsItsWidth) {
  struct {
    int columns;
    const char* notice;
  } cases[] = {
      {79, " SWEEPO needs a terminal of 80 x 25 (this one is 79 x 6) "},
      {50, " SWEEPO needs 80 x 25 (this one is 50 x 6) "},
      {40, " needs 80 x 25, this is 40 x 6 "},
      {18, " 80x25, not 18x6"},
      {8, "80x25"},
  };
  for (const auto& c : cases) {
    Terminal terminal(DemoCommand("show"), c.columns, 6);
    ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
    auto screen = terminal.Screen();
    ASSERT_EQ(screen.size(), 6u) << terminal.Dump();
    std::string notice = c.notice;
    while (!notice.empty() && notice.back() == ' ') notice.pop_back();
    EXPECT_EQ(screen[5], notice) << c.columns << " columns\n" << terminal.Dump();
    // The key and the line the demo waits for (the view follows the cursor
    // sideways in the narrowest terminals, so its texts are not waited for).
    terminal.SendKeys({"F3"});
    terminal.Type("a");
    terminal.SendKeys({"Enter"});
    auto status = terminal.WaitForExit();
    ASSERT_TRUE(status.has_value()) << c.columns << " columns\n" << terminal.Dump();
    EXPECT_EQ(*status, 0) << terminal.Dump();
  }
}

TEST_F(TerminalConsole, WithoutUtf8TheGlyphsFallBack) {
  Terminal terminal(DemoCommand("show", "LANG=C LC_ALL=C "));
  ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
  terminal.SendKeys({"Enter"});
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();
  auto screen = terminal.Screen();
  ASSERT_GE(screen.size(), 5u);
  EXPECT_EQ(screen[0], "+----+");
  EXPECT_EQ(screen[1], "|o*vv|");
  EXPECT_EQ(screen[2], "+----+");
  EXPECT_EQ(screen[4], "Accents: aoue B");
}

TEST_F(TerminalConsole, CtrlCMetByTheKeyTestIsAUserBreak) {
  Terminal terminal(DemoCommand("break"));
  ASSERT_TRUE(terminal.WaitForText("Running")) << terminal.Dump();
  // Keys typed while the program polls are seen; the status line keeps
  // being drawn.
  terminal.Type("x");
  ASSERT_TRUE(terminal.WaitForText("key 120")) << terminal.Dump();
  ASSERT_TRUE(terminal.WaitForText("polls")) << terminal.Dump();
  terminal.SendKeys({"C-c"});
  ASSERT_TRUE(terminal.WaitForText("status=255")) << terminal.Dump();
  auto screen = terminal.Screen();
  EXPECT_EQ(RowOf(screen, "^C"), 3) << terminal.Dump();
  EXPECT_EQ(RowOf(screen, "exit procedure 255"), 4) << terminal.Dump();
}

TEST_F(TerminalConsole, SuspensionRestoresTheTerminal) {
  // A shell with job control stops the program on Ctrl-Z and continues it
  // in the foreground a little later.
  Terminal terminal(DemoCommand("suspend", "echo before; set -m; ", "; echo stopped; sleep 3; fg"));
  ASSERT_TRUE(terminal.WaitForText("Waiting pid")) << terminal.Dump();
  terminal.SendKeys({"C-z"});
  ASSERT_TRUE(terminal.WaitForText("stopped")) << terminal.Dump();
  auto screen = terminal.Screen();
  EXPECT_TRUE(Contains(screen, "before")) << terminal.Dump();
  EXPECT_FALSE(Contains(screen, "Waiting pid")) << terminal.Dump();
  // Continued: the full screen is back and takes keys.
  ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
  EXPECT_FALSE(Contains(terminal.Screen(), "stopped")) << terminal.Dump();
  terminal.Type("q");
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();
  EXPECT_TRUE(Contains(terminal.Screen(), "Key: 113")) << terminal.Dump();
}

// What is written to standard error while the screen is up is held and
// comes after the final screen. Each step waits for what the screen shows.
void ExpectStandardErrorHeld(Terminal& terminal) {
  ASSERT_TRUE(terminal.WaitForText("Key:")) << terminal.Dump();
  EXPECT_FALSE(Contains(terminal.Screen(), "stray message")) << terminal.Dump();
  terminal.Type("z");
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();
  auto screen = terminal.Screen();
  EXPECT_NE(RowOf(screen, "Done"), 0) << terminal.Dump();
  EXPECT_EQ(RowOf(screen, "stray message"), RowOf(screen, "Done") + 1) << terminal.Dump();
}

TEST_F(TerminalConsole, StandardErrorWaitsUntilTheScreenIsLeft) {
  // The portable build has no memory file: it holds standard error in
  // TMPDIR, here a folder of the test's own, and in no /tmp it is not given.
  TempDir held;
  Terminal terminal(DemoCommand("stderr 2>&1", PortableBuild ? "TMPDIR='" + held.path() + "' " : ""));
  ExpectStandardErrorHeld(terminal);
  EXPECT_TRUE(ListTree(held.path()).empty());
}

// Standard error is held in a file without a name, never one of /tmp: with
// /tmp read-only (a private mount namespace, an empty read-only /tmp) it is
// held all the same, and nothing is left in TMPDIR. The portable build,
// which has no memory file, holds it in TMPDIR, here a writable one below
// the read-only /tmp.
TEST_F(TerminalConsole, StandardErrorIsHeldWithTmpReadOnly) {
  if (!RunningAsRoot()) GTEST_SKIP() << "a private mount namespace needs root";
  const char* held = PortableBuild ? "/tmp/held" : "/tmp";
  std::string inside = "mount -t tmpfs none /tmp && mkdir /tmp/held && mount -t tmpfs none /tmp/held && "
                       "mount -o remount,ro /tmp && touch /tmp/probe 2>/dev/null; test ! -e /tmp/probe && "
                       "TMPDIR=" + std::string(held) + " " + DriverBinary("platform_console_demo") +
                       " stderr 2>&1; s=$?; echo left:$(ls -A /tmp/held)end; exit $s";
  Terminal terminal("unshare -m --propagation private sh -c '" + inside + "'; echo status=$?");
  ExpectStandardErrorHeld(terminal);
  EXPECT_TRUE(Contains(terminal.Screen(), "left:end")) << terminal.Dump();
}

TEST_F(TerminalConsole, MouseButtonReportsEndTheWait) {
  Terminal terminal(DemoCommand("mouse"));
  ASSERT_TRUE(terminal.WaitForText("Mouse present")) << terminal.Dump();
  SendBytes(terminal, "\x1b[<0;7;3M");
  ASSERT_TRUE(terminal.WaitForText("status=0")) << terminal.Dump();
  EXPECT_TRUE(Contains(terminal.Screen(), "buttons 1 at 7,3")) << terminal.Dump();
}

}  // namespace
