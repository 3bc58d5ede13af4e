// The install dialog and the store into the program file: a copy of the
// real program edited with single keys, then run again.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_check.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The explicit count 28 keeps the two leading zero bytes, at which a plain C string would end. The
// third byte, 0x19 or 25, is the length of the text behind it, so 2 + 1 + 25 makes 28.
const std::string Marker = std::string("\0\0\x19Sweepo Initial Parameters", 28);

// A copy of the program named sweepo in a directory of its own, and a tree
// to run it in.
class Install : public ::testing::Test {
 protected:
  // Each test stores into its own copy with the known mode 0755, so the built program is never
  // edited. The copy lies alone in bin, which lets the tests find a leftover temporary file just
  // by listing that directory.
  void SetUp() override {
    MakeDirs(bin);
    MakeDirs(tree);
    std::filesystem::copy_file(SweepoBinary(), program);
    ::chmod(program.c_str(), 0755);
  }
  // All keys are handed over before the run starts. A test that must look at the screen between
  // two keys, or act while the dialog is open, uses Terminal with Command() instead.
  RunResult Plain(const std::vector<std::string>& parameters, const std::string& keys) {
    return RunOnTree(program, tree, parameters, keys);
  }
  std::string Command(const std::string& parameters) { return program + " --drive C='" + tree + "' " + parameters; }
  // Members are initialized in the order they stand here, so dir must stay first: the three paths
  // below it are built from it.
  TempDir dir;
  std::string bin = dir / "bin";
  std::string program = bin + "/sweepo";
  std::string tree = dir / "tree";
};

// Goes on one character behind each hit, so overlapping hits count too: "aa" stands twice in
// "aaa".
std::size_t CountOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(Install, DialogStoresIntoTheProgramFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string before = ReadFile(program);
  {
    Terminal term(Command("/I"), 80, 25, tree);
    ASSERT_TRUE(term.WaitForText("-Installation-", 10s)) << term.Dump();
    auto screen = term.Screen();
    EXPECT_NE(screen[2].find("║ SWEEPO │ SWEEPO   -Installation-   current parameters:"), std::string::npos)
        << term.Dump();
    EXPECT_EQ(screen[2].substr(screen[2].size() - std::string("☺0893qz║").size()), "☺0893qz║");
    EXPECT_EQ(screen[3], "║ V06.5E │" + std::string(67 + 1, ' ') + "║");
    EXPECT_EQ(screen[19], "╚" + Repeat("═", 14) + " <D>efault, <esc>=abort, <S>tore and exit." + Repeat("═", 21) + "╝")
        << term.Dump();
    EXPECT_EQ(TrimRight(screen[13].substr(0, screen[13].rfind("║"))),
              "║ <F>iles, <N>ulFiles, <H>idden, <R>eadOnly, <M>anual, <Q>uestion, Days<O>ld");
    term.SendKeys({"h"});
    ASSERT_TRUE(term.WaitForText("  Hidden √", 5s)) << term.Dump();
    term.SendKeys({"F"});
    ASSERT_TRUE(term.WaitForText("Filespecs: (A)dd, (D)elete, (E)dit:", 5s)) << term.Dump();
    term.SendKeys({"A"});
    ASSERT_TRUE(term.WaitForText("Filespec:", 5s));
    term.Type("abc.tmp");
    term.SendKeys({"Enter"});
    ASSERT_TRUE(term.WaitForText("4.      ABC.TMP", 5s)) << term.Dump();
    term.SendKeys({"O"});
    ASSERT_TRUE(term.WaitForText("Delete files older than ?", 5s));
    term.Type("7");
    term.SendKeys({"Enter"});
    ASSERT_TRUE(term.WaitForText("DaysOld:  7", 5s)) << term.Dump();
    term.SendKeys({"S"});
    auto status = term.WaitForExit(20s);
    ASSERT_TRUE(status.has_value()) << term.Dump();
    EXPECT_EQ(*status, 0);
    std::string dump = term.Dump();
    EXPECT_TRUE(InstalledRowNames(dump, program)) << dump;
  }

  std::string after = ReadFile(program);
  ASSERT_EQ(after.size(), before.size());
  std::size_t first = std::string::npos, last = 0, differing = 0;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) {
      if (first == std::string::npos) first = i;
      last = i;
      ++differing;
    }
  std::size_t block = before.find(Marker) + 2;
  EXPECT_LE(differing, 204u);
  EXPECT_GE(first, block);
  EXPECT_LT(last, block + 204);
  struct stat st;
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_LT(std::abs(static_cast<long>(st.st_mtime - ::time(nullptr))), 120);

  // The next run of the same file starts with the stored values.
  RunResult next = Plain({"?"}, "");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  PanelValues stored;
  stored.slots = {"*.BAK", "*.SIK", "*.~??", "ABC.TMP"};
  stored.hidden = true;
  stored.daysOld = 7;
  EXPECT_EQ(PanelRows(next.out), ExpectedPanel(stored)) << next.out;
}

// Changes five switches, one filespec and the days, then leaves with Escape. Only S may write, so
// the file must stay equal although the dialog held changed values.
TEST_F(Install, EscapeLeavesTheFileByteForByte) {
  std::string before = ReadFile(program);
  RunResult r = Plain({"/I"}, "HRMQNFAabc.tmp\rO12\r\x1b");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(program), before);
}

TEST_F(Install, EditingRules) {
  // The keys of one run and the panel they must leave. Members not given in a PanelValues keep
  // their defaults, so most cases name only the slots; the longer ones add the five switches and
  // then the days.
  struct Case {
    const char* keys;
    PanelValues shown;
  } cases[] = {
      {"F\nD\n2\n", {{"*.BAK", "*.~??"}}},
      {"F\nD\n2\nF\nA\nx.y\n", {{"*.BAK", "*.~??", "X.Y"}}},  // the next Add goes into slot 3
      {"F\nD\n3\nF\nA\nx.y\n", {{"*.BAK", "*.SIK", "X.Y"}}},  // deleting the last slot moves nothing
      {"F\nD\n0\nF\nD\n4\nF\nD\n-1\nF\nD\n\nF\nD\nabc\n", {{"*.BAK", "*.SIK", "*.~??"}}},  // refused with the bell
      {"F\nA\n\nF\nE\n2\n\n", {{"*.BAK", "*.SIK", "*.~??"}}},  // empty entries change nothing
      {"F\nA\n*.*\n", {{"*.BAK", "*.SIK", "*.~??"}}},
      // Every name would match these, whatever stands in front; a blank never
      // passes.
      {"F\nA\n**\nF\nA\n*?*\nF\nA\n*.**\nF\nA\na:*\nF\nA\n\\*.*\nF\nA\nc:\\*.*\nF\nA\n*.??? \n",
       {{"*.BAK", "*.SIK", "*.~??"}}},
      {"F\nE\n1\nc:\\*.*\nF\nE\n2\n*.??? \n", {{"*.BAK", "*.SIK", "*.~??"}}},
      // Text behind a '*' makes a pattern of the whole name.
      {"F\nA\n*bak\nF\nA\n*~\nF\nA\na*b.txt\n", {{"*.BAK", "*.SIK", "*.~??", "*BAK", "*~", "A*B.TXT"}}},
      {"F\nE\n1\n#*#\n", {{"#*#", "*.SIK", "*.~??"}}},
      {"F\nA\na*.b?k\n", {{"*.BAK", "*.SIK", "*.~??", "A*.B?K"}}},
      {"f\na\nabc\nf\ne\n1\nnew.txt\n", {{"NEW.TXT", "*.SIK", "*.~??", "ABC"}}},
      // Longer than a filespec: refused as a whole, never cut to another one.
      {"F\nA\n123456789012345\nF\nE\n1\nverylongname.txt\n", {{"*.BAK", "*.SIK", "*.~??"}}},
      {"F\nA\n123456789012\n", {{"*.BAK", "*.SIK", "*.~??", "123456789012"}}},
      {"F\nE\n3\n*\n", {{"*.BAK", "*.SIK", "*.~??"}}},  // an invalid edit keeps the slot
      {"F\nE\n9\n", {{"*.BAK", "*.SIK", "*.~??"}}},
      {"O\n99\n", {{"*.BAK", "*.SIK", "*.~??"}, false, false, false, false, false, 99}},
      {"O\n99\nO\n100\nO\n-3\nO\nx\n", {{"*.BAK", "*.SIK", "*.~??"}, false, false, false, false, false, 99}},
      {"h\nr\nm\nq\nn\n", {{"*.BAK", "*.SIK", "*.~??"}, true, true, true, true, true, 0}},
      {"H\nR\nF\nA\nq.q\nO\n5\nD\n", {{"*.BAK", "*.SIK", "*.~??"}}},  // Default restores everything
      // Extended keys are no commands, even where their second code is a letter
      // (Del is 0, 83 "S"; Up is 0, 72 "H").
      {"\x1b[3~\n\x1b[A\n", {{"*.BAK", "*.SIK", "*.~??"}}},
  };
  std::string before = ReadFile(program);
  for (const auto& c : cases) {
    // The added Escape ends the dialog without a store, so each case starts from the same factory
    // values and the order of the cases does not matter. The comparison after the loop confirms
    // that none of them wrote to the file.
    RunResult r = Plain({"/I"}, std::string(c.keys) + "\x1b");
    EXPECT_EQ(r.exitCode, 0) << c.keys;
    EXPECT_EQ(PanelRows(r.out), ExpectedPanel(c.shown)) << c.keys << "\n" << r.out;
  }
  EXPECT_EQ(ReadFile(program), before);
}

TEST_F(Install, FullListRefusesAnotherAdd) {
  std::string keys;
  // Ten names, f4 to f13, join the three factory filespecs and fill all 13 slots. The Add of
  // "extra" that follows would need a fourteenth and must leave the panel as it is.
  for (int i = 4; i <= 13; ++i) keys += "F\nA\nf" + std::to_string(i) + "\n";
  keys += "F\nA\nextra\n";
  RunResult r = Plain({"/I"}, keys + "\x1b");
  EXPECT_EQ(r.exitCode, 0);
  PanelValues shown;
  for (int i = 4; i <= 13; ++i) shown.slots.push_back(std::string("F") + std::to_string(i));
  EXPECT_EQ(PanelRows(r.out), ExpectedPanel(shown)) << r.out;
}

TEST_F(Install, SwitchesOfTheCommandLineAreStored) {
  RunResult r = Plain({"/H", "/D:12", "/I"}, "S");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(InstalledRowNames(r.out, program)) << r.out;
  RunResult next = Plain({"?"}, "");
  PanelValues stored;
  stored.hidden = true;
  stored.daysOld = 12;
  EXPECT_EQ(PanelRows(next.out), ExpectedPanel(stored)) << next.out;

  // Default and Store give the factory values back.
  Plain({"/I"}, "D\nS\n");
  EXPECT_EQ(PanelRows(Plain({"?"}, "").out), ExpectedPanel(PanelValues{}));
}

// With ? beside /I the run prints its information and ends before the dialog opens. H and S are
// supplied all the same: had the dialog read them, the file would differ.
TEST_F(Install, InformationScreenComesFirst) {
  std::string before = ReadFile(program);
  RunResult r = Plain({"?", "/I"}, "H\nS\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("more information: see SWEEPO.DOC."), std::string::npos);
  EXPECT_EQ(r.out.find("-Installation-"), std::string::npos);
  EXPECT_EQ(ReadFile(program), before);
}

TEST_F(Install, RefusedStoresLeaveTheFileUntouched) {
  // A copy with the marker twice (rebuilt), and a copy whose block another
  // run changed since this run started.
  std::string twice = bin + "/twice";
  MakeDirs(twice);
  std::string image = ReadFile(program);
  std::size_t at = image.find(Marker);
  ASSERT_NE(at, std::string::npos);
  // The original must hold the marker exactly once, so that the copy built below holds it exactly
  // twice.
  ASSERT_EQ(CountOf(image, Marker), 1u);
  // Appends the two zero bytes and the 204 bytes of the block, 206 in all, behind the end of the
  // image. The copy still runs, but the marker no longer names one place to store to.
  WriteFile(twice + "/sweepo", image + image.substr(at, 206));
  ::chmod((twice + "/sweepo").c_str(), 0755);
  std::string twiceBefore = ReadFile(twice + "/sweepo");
  RunResult r = RunProgram({twice + "/sweepo", "--drive", "C=" + tree, "/I"}, RunOptions{"H\nS\n", tree});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  SWEEPO.EXE install failed!"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(twice + "/sweepo"), twiceBefore);

  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string before = ReadFile(program);
  Terminal first(Command("/I"), 80, 25, tree);
  ASSERT_TRUE(first.WaitForText("-Installation-", 10s)) << first.Dump();
  // The first dialog is already open and has read its values when this second run stores R. The S
  // sent to the first one afterwards therefore meets a block other than the one it started from.
  RunResult other = Plain({"/I"}, "R\nS\n");
  ASSERT_NE(other.out.find(" installed."), std::string::npos) << other.out;
  std::string changed = ReadFile(program);
  EXPECT_NE(changed, before);
  first.SendKeys({"H", "S"});
  ASSERT_TRUE(first.WaitForExit(20s).has_value());
  EXPECT_NE(first.Dump().find("  SWEEPO.EXE install failed!"), std::string::npos) << first.Dump();
  // The file must hold the second run's change, not just some valid block: the refused store may
  // neither overwrite it nor put the old values back.
  EXPECT_EQ(ReadFile(program), changed);
}

// Neither the program file nor a defaults file can be written (the runs
// are given a configuration folder that cannot be made).
TEST_F(Install, ProgramFileTheUserMayNotWrite) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the case as the unprivileged user";
  GiveToNobody(dir.path());
  ::chmod(program.c_str(), 0555);
  std::string before = ReadFile(program);
  RunOptions options;
  options.input = "H\nS\n";
  options.workingDirectory = tree;
  options.asNobody = true;
  RunResult r = RunProgram({program, "--drive", "C=" + tree, "/I"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  SWEEPO.EXE install failed!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(std::string("the defaults file ") + NoConfigFolder + "/sweepo/defaults cannot be stored: "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(program), before);
}

TEST_F(Install, ReadOnlyProgramFileIsNotChangedEvenByRoot) {
  if (!RunningAsRoot()) GTEST_SKIP() << "the case is root's, whom the host lets write anything";
  ::chmod(program.c_str(), 0555);
  std::string before = ReadFile(program);
  // The store goes to root's own defaults file instead.
  std::string config = dir / "config";
  RunResult r = RunProgram({"env", "XDG_CONFIG_HOME=" + config, program, "--drive", "C=" + tree, "/I"},
                           RunOptions{"H\nS\n", tree});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(InstalledRowNames(r.out, config + "/sweepo/defaults")) << r.out;
  EXPECT_EQ(ReadFile(program), before);
  EXPECT_EQ(ListTree(bin), std::vector<std::string>{"sweepo"});
  EXPECT_EQ(ReadFile(config + "/sweepo/defaults").size(), 204u);
}

TEST_F(Install, StoresKilledAtAnyMomentLeaveNothingBehind) {
  std::string before = ReadFile(program);
  // A copy left by a store that died (its process is gone), and one of a
  // store that still runs (this test): the next store removes only the first.
  pid_t dead = ::fork();
  // The child leaves with _exit, so it does not run the test program's exit handlers or flush its
  // buffers a second time. The waitpid below reaps it; until then its process number would still
  // be in use.
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  std::string deadCopy = bin + "/.sweepo-store-" + std::to_string(dead) + "-0";
  std::string liveCopy = bin + "/.sweepo-store-" + std::to_string(::getpid()) + "-0";
  WriteFile(deadCopy, "partial");
  WriteFile(liveCopy, "in progress");

  // A fixed seed gives the same series of delays in each run of the test.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    // The remainder plus 10 has two digits, 10 to 69, so the delay lies between 0.010 and 0.069
    // seconds. The kills thus fall at different moments of the start, the dialog and the store.
    std::string delay = "0.0" + std::to_string(random() % 60 + 10);
    delay = delay.substr(0, 5);
    // --foreground: timeout waits for the store it killed (else it kills
    // itself with it, and the store may still exist when the next one looks
    // for copies of dead stores).
    std::string command = "printf S | timeout --foreground -s KILL " + delay + " '" + program +
                          "' --drive C='" + tree + "' /I >/dev/null 2>&1";
    // A killed run gives a status other than 0, which is expected here. Only -1, when no shell
    // could be started, is a failure of the test itself.
    if (std::system(command.c_str()) == -1) FAIL() << "cannot start " << command;
    // Either the old file or a complete new one, never a mix.
    std::string now = ReadFile(program);
    ASSERT_EQ(now.size(), before.size()) << round;
    ASSERT_EQ(now.find(Marker), before.find(Marker)) << round;
  }
  // This store is not killed, so it gets to the clearing up. The exact list below requires that it
  // removed the made-up dead copy and whatever the killed rounds left, but not the copy named
  // after this running test.
  RunResult last = Plain({"/I"}, "S");
  ASSERT_NE(last.out.find(" installed."), std::string::npos) << last.out;
  std::vector<std::string> left = ListTree(bin);
  EXPECT_EQ(left, (std::vector<std::string>{liveCopy.substr(bin.size() + 1), "sweepo"}));
  EXPECT_EQ(ReadFile(liveCopy), "in progress");
}

TEST_F(Install, RamDiskWarningNamesTheHomeDrive) {
  if (PortableBuild) GTEST_SKIP() << "the portable build cannot tell a RAM disk";
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string ram = dir / "ram";
  MakeDirs(ram);
  if (!host_faults::MountTmpfs(ram, "size=64m")) GTEST_SKIP() << "mount refused";
  MakeDirs(ram + "/bin");
  std::filesystem::copy_file(SweepoBinary(), ram + "/bin/sweepo");
  ::chmod((ram + "/bin/sweepo").c_str(), 0755);
  struct {
    std::vector<std::string> hostOptions;
    std::string named;  // how the warning names where the program lies
  } cases[] = {
      // A drive whose root holds the program file: that drive.
      {{"--drive", "C=" + tree, "--drive", "R=" + ram}, "[R:]"},
      // No drive holds it: its host directory, whose end stays in view.
      {{"--drive", "C=" + tree}, "/ram/bin]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> argv = {ram + "/bin/sweepo"};
    argv.insert(argv.end(), c.hostOptions.begin(), c.hostOptions.end());
    argv.push_back("/I");
    RunResult r = RunProgram(argv, RunOptions{"S", tree});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto lines = Lines(r.out);
    std::size_t result = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(" installed.") != std::string::npos) result = i;
    ASSERT_NE(result, 0u) << r.out;
    ASSERT_LT(result + 4, lines.size());
    std::string warning = TrimRight(lines[result + 2].substr(0, lines[result + 2].rfind("║")));
    EXPECT_EQ(warning.rfind("║  Warning! Home drive of SWEEPO.EXE [", 0), 0u) << warning;
    EXPECT_NE(warning.find(c.named + " is a RamDisk."), std::string::npos) << warning;
    EXPECT_EQ(TrimRight(lines[result + 4].substr(0, lines[result + 4].rfind("║"))),
              "║           Please copy SWEEPO.EXE, to make changes permanent!");
  }
  host_faults::Unmount(ram);
}

TEST_F(Install, StoreOnAFullDiskEndsWithTheCodeAndLeavesTheFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string small = dir / "small";
  MakeDirs(small);
  auto size = std::filesystem::file_size(SweepoBinary());
  std::string option = "size=" + std::to_string(size + size / 2);
  if (!host_faults::MountTmpfs(small, option)) GTEST_SKIP() << "mount refused";
  std::filesystem::copy_file(SweepoBinary(), small + "/sweepo");
  ::chmod((small + "/sweepo").c_str(), 0755);
  std::string before = ReadFile(small + "/sweepo");
  RunResult r = RunProgram({small + "/sweepo", "--drive", "C=" + tree, "/I"}, RunOptions{"H\nS\n", tree});
  std::string after = ReadFile(small + "/sweepo");
  auto left = ListTree(small);
  host_faults::Unmount(small);
  EXPECT_EQ(r.exitCode, 101) << r.out;
  EXPECT_NE(r.out.find("  Aborted!"), std::string::npos) << r.out;
  EXPECT_EQ(after, before);
  EXPECT_EQ(left, std::vector<std::string>{"sweepo"}) << "the temporary copy is removed";
}

TEST_F(Install, TwoStoresAtOnceNeverLoseOne) {
  // What each store alone makes of the file, and of the other's result.
  std::string before = ReadFile(program);
  // Writes the given image first, so the result depends only on that image and the keys, not on an
  // earlier store. The images made this way are what the rounds below are compared with.
  auto StoreAlone = [&](const std::string& start, const std::string& keys) {
    WriteFile(program, start);
    ::chmod(program.c_str(), 0755);
    RunResult r = Plain({"/I"}, keys);
    EXPECT_NE(r.out.find(" installed."), std::string::npos) << r.out;
    return ReadFile(program);
  };
  std::string nulFiles = StoreAlone(before, "N\nS\n");
  std::string hidden = StoreAlone(before, "H\nS\n");
  std::string both = StoreAlone(nulFiles, "H\nS\n");
  // If the two single changes gave the same image, the rounds could not tell which of the stores
  // is in the file.
  ASSERT_NE(nulFiles, hidden);

  std::string out1 = dir / "one.out", out2 = dir / "two.out";
  auto Dialog = [&](const std::string& key, const std::string& out) {
    return "printf '" + key + "\\nS\\n' | '" + program + "' --drive C='" + tree + "' /I >'" + out + "' 2>&1";
  };
  // Both dialogs run in the background of one shell. A wait without arguments returns 0 once both
  // have ended, whatever their own exit codes, so the outcome is read from the two output files.
  std::string command = "cd '" + tree + "' && { " + Dialog("N", out1) + " & " + Dialog("H", out2) + " & wait; }";
  for (int round = 0; round < 20; ++round) {
    WriteFile(program, before);
    ::chmod(program.c_str(), 0755);
    ASSERT_EQ(std::system(command.c_str()), 0) << round;
    bool first = ReadFile(out1).find(" installed.") != std::string::npos;
    bool second = ReadFile(out2).find(" installed.") != std::string::npos;
    std::string after = ReadFile(program);
    // Each store that says so is in the file: one of them alone, the other
    // refused; or one after the other, the second starting from the first.
    if (first && second) {
      // One image serves for both orders, since the two keys change different switches. A file
      // with only one of the changes means that the later store started from values read before
      // the earlier one.
      EXPECT_TRUE(after == both) << "round " << round << ": both said installed, a change was lost";
    } else if (first || second) {
      EXPECT_TRUE(after == (first ? nulFiles : hidden)) << "round " << round << ": not the change said installed";
      EXPECT_NE(ReadFile(first ? out2 : out1).find("  SWEEPO.EXE install failed!"), std::string::npos) << round;
    } else {
      ADD_FAILURE() << "round " << round << ": neither store was made\n" << ReadFile(out1) << ReadFile(out2);
    }
    // Whether a store was made or refused, its temporary copy must be gone before the next round
    // begins.
    ASSERT_EQ(ListTree(bin), std::vector<std::string>{"sweepo"}) << "round " << round;
  }
}

TEST_F(Install, ProgramFileReplacedBetweenTheCopyAndTheRenameIsKept) {
  if (!RunningAsRoot()) GTEST_SKIP() << "watching the reads of the program file needs root";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  int watch = host_faults::OpenAccessGate();
  if (watch < 0) GTEST_SKIP() << "fanotify is not available here";
  std::string before = ReadFile(program);
  std::string replacement = bin + "/replacement";
  WriteFile(replacement, before);
  ::chmod(replacement.c_str(), 0755);
  struct stat replacementFacts;
  ASSERT_EQ(::stat(replacement.c_str(), &replacementFacts), 0);
  int locked = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locked, 0);

  Terminal term(Command("/I"), 80, 25, tree);
  ASSERT_TRUE(term.WaitForText("-Installation-", 10s)) << term.Dump();
  // Every read of the program file waits for this test's answer. The first
  // read made while the store holds its lock on the file (the store has
  // tested the block and copies it now) is held until another program has
  // put its own file in the name.
  ASSERT_TRUE(host_faults::HoldAccesses(watch, program, host_faults::HeldAccess::Read));
  std::atomic<bool> done{false};
  std::atomic<bool> replaced{false};
  std::thread answers([&] {
    while (!done) {
      bool answered = host_faults::AnswerHeldAccesses(watch, 50, [&] {
        if (!replaced && ::flock(locked, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
          replaced = ::rename(replacement.c_str(), program.c_str()) == 0;
        } else {
          ::flock(locked, LOCK_UN);
        }
      });
      if (!answered) ADD_FAILURE() << "no answer";
    }
  });
  term.SendKeys({"H", "S"});
  auto status = term.WaitForExit(20s);
  done = true;
  answers.join();
  host_faults::CloseAccessGate(watch);
  ::close(locked);
  ASSERT_TRUE(replaced) << "the store never read the file while it held the lock";
  ASSERT_TRUE(status.has_value()) << term.Dump();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(term.Dump().find("  SWEEPO.EXE install failed!"), std::string::npos) << term.Dump();
  struct stat now;
  ASSERT_EQ(::stat(program.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, replacementFacts.st_ino) << "the other program's file was replaced";
  EXPECT_TRUE(ReadFile(program) == before) << "the other program's file was changed";
  EXPECT_EQ(ListTree(bin), std::vector<std::string>{"sweepo"});
}

}  // namespace
