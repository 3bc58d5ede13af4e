// The command line of this host on real trees: the refused parameters and
// options, the drive after "/D:", the malformed age, future dates, refused
// filespecs, Ctrl-C at the prompt, the preview, the list of deleted files
// and the report on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Every file below `root`, without directories.
std::set<std::string> FilesOf(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : ListTree(root))
    if (entry.back() != '/') files.insert(entry);
  return files;
}

// Two drives: C with backup files among others, D as a stick.
class HostCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(c + "/old.bak", "old");
    WriteFile(c + "/.hidden.bak", "hidden");
    WriteFile(c + "/keep.txt", "keep");
    WriteFile(c + "/sub/deep.bak", "deep");
    WriteFile(c + "/sub/notes.txt", "notes");
    WriteFile(c + "/my dir/x.bak", "x");
    WriteFile(d + "/stick.bak", "stick");
    WriteFile(d + "/data.txt", "data");
  }
  // sweepo with both drives mapped, started in `workingDirectory` (C's root
  // unless told).
  RunResult Sweepo(const std::vector<std::string>& arguments, const std::string& input = "",
                   std::string workingDirectory = "") {
    std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + c, "--drive", "D=" + d};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.input = input;
    options.workingDirectory = workingDirectory.empty() ? c : workingDirectory;
    return RunProgram(argv, options);
  }
  TempDir dir;
  std::string c = dir / "c";
  std::string d = dir / "d";
};

TEST_F(HostCommandLine, RefusedParametersTouchNothing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string named;  // what the message must name
    bool parameter;     // a parameter (the message shows the --drive form), else a host option
  } cases[] = {
      // Host paths, which DOS would read as switches (/home switches on /H).
      {{"/home/ann/projects"}, "\"/home/ann/projects\"", true},
      {{"C:", "/home/ann/work"}, "\"/home/ann/work\"", true},
      {{"/P:RUN.LOG", "/home/ann"}, "\"/home/ann\"", true},  // behind /P: too
      {{"/"}, "\"/\"", true},
      {{"///"}, "\"///\"", true},
      {{"/Z"}, "\"/Z\"", true},
      {{"."}, "\".\"", true},
      {{".."}, "\"..\"", true},
      {{"~"}, "\"~\"", true},
      {{"~/work"}, "\"~/work\"", true},
      {{"./sub"}, "\"./sub\"", true},
      {{"../d"}, "\"../d\"", true},
      // Names of the working directory: a folder, what a shell makes of *.bak.
      {{"sub"}, "\"sub\"", true},
      {{"old.bak", "keep.txt"}, "\"old.bak\"", true},
      {{"my dir"}, "\"my dir\"", true},
      // Text that is no drive, switch or "?": names, globs the shell did not
      // expand, a relative path with a switch in it.
      {{"*.tmp"}, "\"*.tmp\"", true},
      {{"*"}, "\"*\"", true},
      {{"foo"}, "\"foo\"", true},
      {{"src/hidden"}, "\"src/hidden\"", true},
      {{"C:", "bak"}, "\"bak\"", true},
      {{"9:"}, "\"9:\"", true},
      {{"/P"}, "\"/P\"", true},
      {{"/D:X7"}, "\"/D:X7\"", true},
      {{""}, "an empty parameter", true},
      {{"  "}, "an empty parameter", true},
      // Unix habits and host options out of place.
      {{"-r"}, "-r", false},
      {{"-x"}, "-x", false},
      {{"-"}, "-", false},
      {{"--", "-r"}, "-r", false},
      {{"--", "--"}, "--", false},
      {{"/Q", "-n"}, "-n", false},
      {{"C:", "--dry-run"}, "--dry-run", false},
      {{"--version", "--bogus"}, "--bogus", false},
      {{"--list"}, "--list", false},
      // Refusals that say what was meant.
      {{"*.bak"},
       "\"*.bak\" is no drive, switch or \"?\" of sweepo (filespecs are given with --filespec FILESPEC, with /M",
       true},
      {{"old.bak"},
       "\"old.bak\" is a host path (a name in the working directory), not a parameter (filespecs are given with "
       "--filespec FILESPEC, with /M",
       true},
      {{"/QH"}, "\"/QH\" is no switch of sweepo: every switch needs its own \"/\"", true},
      {{"/H/rn-"}, "\"/H/rn-\" is no switch of sweepo: every switch needs its own \"/\"", true},
      {{"/home"}, "\"/home\" is a host path", true},
      // --skip takes a name.
      {{"--skip"}, "--skip needs a folder's name", false},
      {{"--skip", ""}, "--skip \"\": an empty name", false},
      {{"--skip=sub/x"}, "--skip sub/x: is a path", false},
      {{"--skip", "sub\\x"}, "--skip sub\\x: is a path", false},
      {{"--skip", "/sub"}, "--skip /sub: is a path", false},
      {{"--skip", ".."}, "--skip ..: names no folder", false},
      {{"C:", "--skip"}, "--skip: host options go before the parameters", false},
  };
  std::string beforeC = TreeSnapshot(c), beforeD = TreeSnapshot(d);
  ASSERT_NE(beforeC.find("old.bak"), std::string::npos);
  for (const Case& k : cases) {
    std::string label = k.arguments[0] + (k.arguments.size() > 1 ? " " + k.arguments[1] : "");
    RunResult r = Sweepo(k.arguments);
    EXPECT_EQ(r.exitCode, 2) << label << "\n" << r.err;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(CountOf(r.err, "\n"), 1u) << label << "\n" << r.err;
    EXPECT_NE(r.err.find(k.named), std::string::npos) << label << "\n" << r.err;
    if (k.parameter) {
      EXPECT_NE(r.err.find("--drive C=PATH C:"), std::string::npos) << label << "\n" << r.err;
    }
    EXPECT_EQ(TreeSnapshot(c), beforeC) << label;
    EXPECT_EQ(TreeSnapshot(d), beforeD) << label;
  }
}

TEST_F(HostCommandLine, RootAsWorkingDirectoryOnlyWhenNamed) {
  // Started in "/" without a mapping of C. Even if the refusal failed, only
  // drive D would be walked, and as a preview.
  std::string beforeD = TreeSnapshot(d);
  RunResult r = RunProgram({SweepoBinary(), "-n", "--drive", "D=" + d, "D:"}, RunOptions{"", "/"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("--drive C=/"), std::string::npos) << r.err;
  EXPECT_EQ(TreeSnapshot(d), beforeD);
}

TEST_F(HostCommandLine, DriveAfterTheDaysSwitch) {
  struct Case {
    std::vector<std::string> parameters;
    std::string walked;  // drive letters in the order walked
    bool notWalked = false;  // standard error says that D: was not
  } cases[] = {
      {{"/D:0", "D:"}, "D"},          // the first colon is /D:'s
      {{"/D:0D:"}, "D"},
      {{"/d:5", "cd:"}, "DC"},
      {{"CD:"}, "DC"},
      {{"C:", "D:"}, "C", true},      // the second letter stands behind the first colon
      {{"/P:C:\\RUN.LOG"}, "C"},      // its colon belongs to /P:: the current drive
      {{"D:", "/P:C:\\RUN.LOG"}, "D"},
      {{"/D:7/P:D:\\RUN.LOG"}, "C"},
      {{}, "C"},
      {{"d:/n-"}, "D"},
  };
  for (const Case& k : cases) {
    std::string label;
    for (const auto& p : k.parameters) label += p + " ";
    // Fresh trees for each case; the files are old enough for /D:5.
    TempDir fresh;
    std::string fc = fresh / "c", fd = fresh / "d";
    WriteFile(fc + "/c.bak", "c");
    WriteFile(fd + "/d.bak", "d");
    SetAgeDays(fc + "/c.bak", 10);
    SetAgeDays(fd + "/d.bak", 10);
    std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + fc, "--drive", "D=" + fd};
    argv.insert(argv.end(), k.parameters.begin(), k.parameters.end());
    RunResult r = RunProgram(argv, RunOptions{"", fc});
    ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.out << r.err;
    EXPECT_EQ(Exists(fc + "/c.bak"), k.walked.find('C') == std::string::npos) << label;
    EXPECT_EQ(Exists(fd + "/d.bak"), k.walked.find('D') == std::string::npos) << label;
    // Standard error names each drive walked, in that order, and nothing else
    // but a drive that was not.
    std::string expected;
    for (char letter : k.walked) expected += std::string("sweepo: ") + letter + ": = " + Real(letter == 'C' ? fc : fd) + "\n";
    if (k.notWalked)
      expected += "sweepo: D: was not walked: only the letters in front of the first colon are drives; DC: walks both\n";
    EXPECT_EQ(r.err, expected) << label;
  }
}

TEST_F(HostCommandLine, DrivesAreNamedAfterTheFinalScreen) {
  RunResult r = RunProgram({"sh", "-c", "\"$0\" --drive C=\"$1\" --drive D=\"$2\" CD: 2>&1", SweepoBinary(), c, d},
                           RunOptions{"", c});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::size_t ready = r.out.find("  Ready.  ");
  std::size_t driveD = r.out.find("sweepo: D: = " + Real(d) + "\n");
  std::size_t driveC = r.out.find("sweepo: C: = " + Real(c) + "\n");
  ASSERT_NE(ready, std::string::npos) << r.out;
  ASSERT_NE(driveD, std::string::npos) << r.out;
  ASSERT_NE(driveC, std::string::npos) << r.out;
  EXPECT_LT(ready, driveD);
  EXPECT_LT(driveD, driveC);
}

// A drive letter that names no drive: the first one ends the run before
// anything is drawn, touched or walked; a later one is skipped. Each is named
// on standard error with the --drive form that would make it a drive.
TEST_F(HostCommandLine, DriveThatNamesNoDrive) {
  const std::string refusedQ = "sweepo: Q: names no drive (not mapped); map a directory to it: --drive Q=DIR\n";
  const std::string skippedQ = "sweepo: Q: skipped: no drive (not mapped); map a directory to it: --drive Q=DIR\n";
  const std::string walkedC = "sweepo: C: = " + Real(c) + "\n";
  const std::string walkedD = "sweepo: D: = " + Real(d) + "\n";
  const std::string preview = "sweepo: preview (--dry-run): nothing was deleted\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    bool cWalked, dWalked;  // its backups deleted
    std::string err;        // all of standard error
    std::string summary;    // on the screen, once; empty for none
  } cases[] = {
      {{"Q:"}, 15, false, false, refusedQ, ""},
      {{"-n", "Q:"}, 15, false, false, refusedQ, ""},
      {{"Q:", "/P:C:\\RUN.LOG"}, 15, false, false, refusedQ, ""},
      {{"Q:/I"}, 15, false, false, refusedQ, ""},  // neither the install dialog
      {{"Q:", "?"}, 15, false, false, refusedQ, ""},  // nor the information screen
      {{"DQ:"}, 15, false, false, refusedQ, ""},   // the letter before the colon comes first
      {{"QC:"}, 0, true, false, walkedC + skippedQ, golden::FilesRow(3)},
      // The preview skips alike and counts every file once.
      {{"-n", "QDC:"}, 0, false, false, walkedC + walkedD + skippedQ + preview,
       golden::FilesRow(4, golden::RunKind::Preview)},
  };
  for (const auto& k : cases) {
    std::string label = k.arguments.back();
    WriteFile(c + "/old.bak", "old");
    WriteFile(c + "/sub/deep.bak", "deep");
    WriteFile(c + "/my dir/x.bak", "x");
    WriteFile(d + "/stick.bak", "stick");
    std::string beforeC = TreeSnapshot(c), beforeD = TreeSnapshot(d);
    RunResult r = Sweepo(k.arguments);
    EXPECT_EQ(r.exitCode, k.exitCode) << label << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, k.err) << label;
    EXPECT_EQ(!Exists(c + "/old.bak"), k.cWalked) << label;
    EXPECT_EQ(!Exists(d + "/stick.bak"), k.dWalked) << label;
    if (k.exitCode == 15) {
      EXPECT_EQ(r.out, "") << label << ": nothing is drawn";
      EXPECT_EQ(TreeSnapshot(c), beforeC) << label;
      EXPECT_EQ(TreeSnapshot(d), beforeD) << label;
    }
    if (!k.summary.empty()) {
      EXPECT_EQ(CountOf(r.out, k.summary), 1u) << label << ": " << k.summary << "\n" << r.out;
    }
  }
}

// Everything behind "/P:" is the log's path: a slash in it starts no switch
// (/r, /n, /h, /q, /i) and a "?" in it asks for no information screen. The
// run walks as without the log, which is written where named.
TEST_F(HostCommandLine, LogPathWithSlashesSwitchesNothingOn) {
  WriteFile(c + "/ro.bak", "read-only");
  ::chmod((c + "/ro.bak").c_str(), 0444);
  WriteFile(c + "/__init__.py", "");
  MakeDirs(c + "/x");
  struct Case {
    const char* logSwitch;
    const char* logFile;  // below C's root
  } cases[] = {
      {"/P:C:/run.log", "run.log"},   {"/P:C:/new.log", "new.log"}, {"/P:C:/x/h.log", "x/h.log"},
      {"/P:C:/x/i.log", "x/i.log"},   {"/P:C:/q?.log", "q?.log"},
  };
  for (const auto& k : cases) {
    WriteFile(c + "/old.bak", "old");
    RunResult r = Sweepo({"C:", k.logSwitch});
    EXPECT_EQ(r.exitCode, 0) << k.logSwitch << "\n" << r.out << r.err;
    EXPECT_FALSE(Exists(c + "/old.bak")) << k.logSwitch << ": the drive is walked";
    EXPECT_TRUE(Exists(c + "/ro.bak")) << k.logSwitch;
    EXPECT_TRUE(Exists(c + "/__init__.py")) << k.logSwitch;
    EXPECT_TRUE(Exists(c + "/.hidden.bak")) << k.logSwitch;
    EXPECT_EQ(r.out.find("DELETE (Y/N"), std::string::npos) << k.logSwitch << ": no question asked";
    EXPECT_NE(ReadFile(c + "/" + k.logFile).find("Processing Drive C:"), std::string::npos) << k.logSwitch;
  }
  ::chmod((c + "/ro.bak").c_str(), 0644);
}

// A run refused with 2, 15 or 106 creates and empties nothing: an existing
// list and an existing log keep their contents, and no file is made.
TEST_F(HostCommandLine, RefusedRunsLeaveTheListAndTheLogAsTheyWere) {
  std::string list = d + "/keep.lst", log = d + "/run.log";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  } cases[] = {
      {{"--list", list, "C:", "/P:D:\\keep.lst"}, 2},  // the log is the list
      {{"--list", list, "Q:", "/P:D:\\run.log"}, 15},  // a first drive that names no drive
      {{"--list", list, "C:", "/D:123", "/P:D:\\run.log"}, 106},
      {{"--list", list, "--filespec", "*.*", "C:", "/P:D:\\run.log"}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments[3]);
    WriteFile(list, "kept list\n");
    WriteFile(log, "kept log\n");
    std::string before = TreeSnapshot(dir.path());
    RunResult r = Sweepo(k.arguments);
    EXPECT_EQ(r.exitCode, k.exitCode) << r.out << r.err;
    EXPECT_EQ(ReadFile(list), "kept list\n");
    EXPECT_EQ(ReadFile(log), "kept log\n");
    EXPECT_EQ(TreeSnapshot(dir.path()), before);
  }
}

// The log named as the file of --list: one file cannot be both. Refused
// before anything is drawn, also when the two names differ.
TEST_F(HostCommandLine, LogThatIsTheListIsRefused) {
  std::string before = TreeSnapshot(d);
  struct Case {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"--list", d + "/RUN.LOG", "C:", "/P:D:\\RUN.LOG"}},
      {{"--list", "../d/RUN.LOG", "D:", "/P:D:/x/../RUN.LOG"}},
  };
  for (const auto& k : cases) {
    RunResult r = Sweepo(k.arguments);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find("is the file of --list " + Real(d) + "/RUN.LOG; one file cannot be both"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Exists(c + "/old.bak"));
    EXPECT_TRUE(Exists(d + "/stick.bak"));
    ::unlink((d + "/RUN.LOG").c_str());
    EXPECT_EQ(TreeSnapshot(d), before);
  }
}

// --skip leaves every folder of that name alone, at any depth, as a mount
// point is: neither entered nor counted. Names keep their case here.
TEST_F(HostCommandLine, SkippedFoldersAreNeitherEnteredNorCounted) {
  std::vector<std::string> kept = {"top.bak", "src/node_modules.bak", "src/keep/y.bak", "src/Node_Modules/z.bak"};
  std::vector<std::string> skipped = {".git/config.bak", "node_modules/dep/x.bak", "src/.git/HEAD.bak"};
  // The same tree without the skipped folders gives the same screen.
  auto run = [&](const std::string& tree, bool skip) {
    std::vector<std::string> argv = {SweepoBinary()};
    if (skip) argv.insert(argv.end(), {"--skip", ".git", "--skip=node_modules"});
    argv.insert(argv.end(), {"--drive", "C=" + tree, "C:", "/H"});
    RunOptions options;
    options.workingDirectory = tree;
    return RunProgram(argv, options);
  };
  std::string with = dir / "with", without = dir / "without";
  for (const std::string& file : kept) {
    WriteFile(with + "/" + file, "data");
    WriteFile(without + "/" + file, "data");
  }
  for (const std::string& file : skipped) WriteFile(with + "/" + file, "data");
  RunResult r = run(with, true);
  RunResult plain = run(without, false);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(FilesOf(with), std::set<std::string>(skipped.begin(), skipped.end()));
  EXPECT_EQ(FilesOf(without), std::set<std::string>{});
  EXPECT_NE(r.out.find(golden::FilesRow(4)), std::string::npos) << r.out;
  auto summary = [](const std::string& out) { return out.substr(out.find("Ready."), 40); };
  EXPECT_EQ(summary(r.out), summary(plain.out));
}

TEST_F(HostCommandLine, DaysSwitchWithThreeDigitsEndsBeforeAnyWalk) {
  std::string beforeC = TreeSnapshot(c), beforeD = TreeSnapshot(d);
  for (std::vector<std::string> parameters : {std::vector<std::string>{"/D:200"}, {"/D:150", "D:"}, {"/D:1234"}}) {
    RunResult r = Sweepo(parameters);
    EXPECT_EQ(r.exitCode, 106) << parameters[0] << "\n" << r.out;
    EXPECT_NE(r.out.find("  Aborted!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   Error 106 at PgmCtr: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("  Ready.  "), std::string::npos);
    // No drive was walked; standard error says why the run ended.
    EXPECT_EQ(r.err, "sweepo: error 106: /D: takes one or two digits, the age in days from 0 to 99 (/D:30); "
                     "nothing was walked\n");
    EXPECT_EQ(TreeSnapshot(c), beforeC);
    EXPECT_EQ(TreeSnapshot(d), beforeD);
  }
}

TEST_F(HostCommandLine, FilesDatedInTheFutureAreOfToday) {
  std::string tree = dir / "ages";
  WriteFile(tree + "/old.bak", "o");
  SetAgeDays(tree + "/old.bak", 40);
  WriteFile(tree + "/soon.bak", "s");
  SetAgeDays(tree + "/soon.bak", -10);
  WriteFile(tree + "/far.bak", "f");
  SetAgeDays(tree + "/far.bak", -1200);  // some three years ahead
  RunResult limited = RunProgram({SweepoBinary(), "--drive", "C=" + tree, "/D:30"}, RunOptions{"", tree});
  ASSERT_EQ(limited.exitCode, 0) << limited.out;
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"far.bak", "soon.bak"}));
  RunResult any = RunProgram({SweepoBinary(), "--drive", "C=" + tree, "/D:0"}, RunOptions{"", tree});
  ASSERT_EQ(any.exitCode, 0) << any.out;
  EXPECT_EQ(ListTree(tree), std::vector<std::string>{});
}

TEST_F(HostCommandLine, ManualEntryTakesTextBehindAStarAsWritten) {
  // Cut at the '*', *bak and *~ would select every file of the tree.
  std::string tree = dir / "thirteen";
  const char* names[] = {"a.bak", "b.txt", "c.doc", "d~", "e.c", "f.h", "g", "notes~", "h.tmp", "i.jpg", "j.sik",
                         "k.zip", "l.md"};
  for (const char* name : names) WriteFile(tree + "/" + name, "1");
  RunResult r = RunProgram({SweepoBinary(), "--drive", "C=" + tree, "/M"}, RunOptions{"*bak\n*~\n\n", tree});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(FilesOf(tree), (std::set<std::string>{"b.txt", "c.doc", "e.c", "f.h", "g", "h.tmp", "i.jpg", "k.zip",
                                                  "l.md"}))
      << r.out;
}

TEST_F(HostCommandLine, CtrlCAtThePromptIsAUserBreak) {
  RunResult r = Sweepo({"/Q"}, "\x03");
  EXPECT_EQ(r.exitCode, 255) << r.out;
  EXPECT_NE(r.out.find("^C"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Aborted!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Error 0 at PgmCtr"), std::string::npos) << r.out;
  EXPECT_TRUE(Exists(c + "/old.bak"));
  EXPECT_TRUE(Exists(c + "/sub/deep.bak"));
  EXPECT_EQ(r.err, "sweepo: C: = " + Real(c) + "\n");
}

// The preview's texts as a normal run writes them: the only difference
// between the two.
std::string AsNormalRun(std::string text) {
  const golden::Words& p = golden::WordsOf(golden::RunKind::Preview);
  const golden::Words& n = golden::WordsOf(golden::RunKind::Delete);
  // "No files" before " files": the one holds the other.
  const std::pair<std::string_view, std::string_view> texts[] = {
      {p.NoFile, n.NoFile},         {p.OneFile, n.OneFile},       {p.ManyFiles, n.ManyFiles},
      {p.Bytes, n.Bytes},           {p.NulOne, n.NulOne},         {p.NulMany, n.NulMany},
      {p.LogFile, n.LogFile},       {p.LogNulFile, n.LogNulFile}, {p.LogNulCount, n.LogNulCount},
      {p.LogCount, n.LogCount},
  };
  for (const auto& [preview, normal] : texts)
    for (std::size_t at = text.find(preview); at != std::string::npos; at = text.find(preview, at))
      text.replace(at, preview.size(), normal);
  return text;
}

// A screen with the blanks in front of the frame's right edge taken out:
// where the preview's text is the longer one, it stands on blanks.
std::string WithoutBlanksBeforeTheFrame(const std::string& screen) {
  std::string out;
  const std::string edge = "║";
  for (auto line : Lines(screen)) {
    if (line.size() >= edge.size() && line.compare(line.size() - edge.size(), edge.size(), edge) == 0) {
      std::string body = line.substr(0, line.size() - edge.size());
      while (!body.empty() && body.back() == ' ') body.pop_back();
      line = body + edge;
    }
    out += line + "\n";
  }
  return out;
}

// The log without its clock reading, which differs between two runs.
std::string WithoutClock(const std::string& log) {
  std::string out;
  for (const auto& line : Lines(log)) out += (line.rfind("Started: ", 0) == 0 ? "Started:" : line) + "\n";
  return out;
}

TEST_F(HostCommandLine, PreviewShowsTheRunAndDeletesNothing) {
  std::string tree = dir / "tree", logs = dir / "logs";
  WriteFile(tree + "/old.bak", "12345");
  WriteFile(tree + "/Report.BAK", "123");
  WriteFile(tree + "/.hidden.bak", "h");
  WriteFile(tree + "/ro.bak", "ro");
  ::chmod((tree + "/ro.bak").c_str(), 0444);
  WriteFile(tree + "/empty.dat", "");
  WriteFile(tree + "/keep.txt", "keep");
  WriteFile(tree + "/sub/deep.sik", "sik");
  WriteFile(tree + "/sub/x.~01", "t");
  WriteFile(tree + "/sub/keep.txt", "keep");
  WriteFile(tree + "/sub/inner/z.bak", "zz");
  WriteFile(tree + "/sub/inner/nothing", "");
  MakeDirs(logs);
  std::string before = TreeSnapshot(tree);
  std::set<std::string> filesBefore = FilesOf(tree);
  // Every answer but the second is yes: the prompts decide alike in both runs.
  std::string answers = "y\nn\n";
  for (int i = 0; i < 20; ++i) answers += "y\n";
  auto run = [&](bool preview, const std::string& list) {
    std::vector<std::string> argv = {SweepoBinary()};
    if (preview) argv.push_back("-n");
    argv.insert(argv.end(), {"--list", list, "--drive", "C=" + tree, "--drive", "L=" + logs, "/H", "/R", "/N",
                             "/Q", "/P:L:\\RUN.LOG"});
    return RunProgram(argv, RunOptions{answers, tree});
  };

  RunResult preview = run(true, dir / "preview.txt");
  ASSERT_EQ(preview.exitCode, 0) << preview.out << preview.err;
  std::string previewLog = ReadFile(logs + "/RUN.LOG");
  EXPECT_EQ(TreeSnapshot(tree), before) << "the preview leaves the tree byte for byte";
  EXPECT_EQ(preview.err, "sweepo: C: = " + Real(tree) + "\nsweepo: preview (--dry-run): nothing was deleted\n");
  const golden::RunKind previewed = golden::RunKind::Preview;
  EXPECT_NE(preview.out.find(golden::FilesRow(6, previewed)), std::string::npos) << preview.out;
  EXPECT_NE(preview.out.find(golden::NulFilesText(2, previewed)), std::string::npos) << preview.out;
  EXPECT_NE(previewLog.find(golden::LogRemark(golden::Remark::File, previewed) + "\r\n"), std::string::npos)
      << previewLog;
  EXPECT_NE(previewLog.find(golden::LogCountsLine(2, 6, previewed)), std::string::npos) << previewLog;

  RunResult normal = run(false, dir / "normal.txt");
  ASSERT_EQ(normal.exitCode, 0) << normal.out << normal.err;
  std::string normalLog = ReadFile(logs + "/RUN.LOG");
  EXPECT_EQ(normal.err, "sweepo: C: = " + Real(tree) + "\n");

  // Screen and log differ only in the preview's texts, which keep the columns.
  EXPECT_EQ(WithoutBlanksBeforeTheFrame(AsNormalRun(preview.out)), WithoutBlanksBeforeTheFrame(normal.out));
  EXPECT_EQ(WithoutClock(AsNormalRun(previewLog)), WithoutClock(normalLog));
  auto column = [](const std::string& screen, const std::string& text) {
    for (const auto& line : Lines(screen))
      if (line.find(text) != std::string::npos) return line.find(text);
    return std::string::npos;
  };
  EXPECT_EQ(column(preview.out, std::string(golden::WordsOf(previewed).Bytes)),
            column(normal.out, std::string(golden::WordsOf(golden::RunKind::Delete).Bytes)));

  // The normal run deleted exactly what the preview listed, and the lists
  // hold exactly the files that are gone, as host paths.
  std::set<std::string> filesAfter = FilesOf(tree);
  std::vector<std::string> gone;
  for (const auto& f : filesBefore)
    if (!filesAfter.count(f)) gone.push_back(Real(tree) + "/" + f);
  // Six by the filespecs (the seventh refused at the prompt), two zero-length.
  ASSERT_EQ(gone.size(), 8u) << normal.out;
  std::vector<std::string> listed = Lines(ReadFile(dir / "normal.txt"));
  EXPECT_EQ(Lines(ReadFile(dir / "preview.txt")), listed);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, gone);
}

TEST_F(HostCommandLine, ListInsideTheTreeIsNeverDeleted) {
  // Named like a backup file and empty when the walk starts.
  std::string list = c + "/sub/list.bak";
  RunResult r = Sweepo({"--list", list, "/N"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(Exists(list));
  std::vector<std::string> listed = Lines(ReadFile(list));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{Real(c) + "/my dir/x.bak", Real(c) + "/old.bak", Real(c) + "/sub/deep.bak"}));
}

// --list -: standard output carries the host paths alone, one a line; the
// screen and the report go to standard error. Closed standard output is
// refused before anything is drawn, and a log that is standard output's
// file is never written into it.
TEST_F(HostCommandLine, ListOnStandardOutputCarriesThePathsAlone) {
  std::string before = TreeSnapshot(c);
  RunResult preview = Sweepo({"-n", "--list", "-", "/N"});
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  std::vector<std::string> listed = Lines(preview.out);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{Real(c) + "/my dir/x.bak", Real(c) + "/old.bak", Real(c) + "/sub/deep.bak"}))
      << preview.out;
  EXPECT_NE(preview.err.find(golden::FilesRow(3, golden::RunKind::Preview)), std::string::npos) << preview.err;
  EXPECT_NE(preview.err.find("╔════════╤═"), std::string::npos) << preview.err;
  EXPECT_NE(preview.err.find("nothing was deleted"), std::string::npos) << preview.err;
  EXPECT_EQ(TreeSnapshot(c), before);

  RunOptions options;
  options.workingDirectory = c;
  RunResult closed = RunProgram({"sh", "-c", "exec \"$0\" --list - --drive C=\"$1\" C: >&-", SweepoBinary(), c}, options);
  EXPECT_EQ(closed.exitCode, 2) << closed.err;
  EXPECT_EQ(closed.err, "sweepo: --list -: standard output is closed; give it a file or a pipe (--list - >FILE)\n");
  EXPECT_EQ(TreeSnapshot(c), before);

  std::string out = d + "/out.txt";
  RunResult logged = RunProgram({"sh", "-c", "exec \"$0\" -n --list - --drive C=\"$1\" --drive D=\"$2\" C: /P:D:\\out.txt >\"$2/out.txt\"",
                                 SweepoBinary(), c, d}, options);
  EXPECT_NE(logged.exitCode, 0) << logged.err;
  EXPECT_NE(logged.err.find("out.txt"), std::string::npos) << logged.err;
  EXPECT_EQ(ReadFile(out).find("SWEEPO"), std::string::npos) << "no log in standard output\n" << ReadFile(out);
  EXPECT_EQ(TreeSnapshot(c), before);

  RunResult deleted = Sweepo({"--list", "-"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(Lines(deleted.out).size(), 3u) << deleted.out;
  for (const std::string& path : Lines(deleted.out)) EXPECT_FALSE(Exists(path)) << path;
  EXPECT_NE(deleted.err.find(golden::FilesRow(3)), std::string::npos) << deleted.err;
}

TEST_F(HostCommandLine, ListThatIsNoRegularFileIsRefused) {
  std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string before = TreeSnapshot(c);
  RunResult r = Sweepo({"--list", fifo});
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(fifo), std::string::npos) << r.err;
  EXPECT_EQ(TreeSnapshot(c), before);
}

TEST_F(HostCommandLine, FailedFileOperationIsNamed) {
  // A log in a missing directory.
  RunResult log = Sweepo({"/P:C:\\NOWHERE\\RUN.LOG"});
  EXPECT_EQ(log.exitCode, 3) << log.out;
  EXPECT_EQ(log.err, "sweepo: error 3 on C:\\NOWHERE\\RUN.LOG = " + Real(c) + "/NOWHERE/RUN.LOG: " +
                         std::strerror(ENOENT) + "\n");

  // A file that may not be deleted: its directory is not writable.
  std::string tree = dir / "locked";
  WriteFile(tree + "/closed/old.bak", "1");
  std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + tree};
  RunOptions options{"", tree};
  if (RunningAsRoot()) {
    GiveToNobody(tree);
    options.asNobody = true;
  }
  ::chmod((tree + "/closed").c_str(), 0555);
  RunResult r = RunProgram(argv, options);
  ::chmod((tree + "/closed").c_str(), 0755);
  EXPECT_EQ(r.exitCode, 5) << r.out;
  EXPECT_TRUE(Exists(tree + "/closed/old.bak"));
  EXPECT_NE(r.out.find("   Error 5 at PgmCtr: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "sweepo: C: = " + Real(tree) + "\nsweepo: error 5 on C:\\closed\\old.bak = " + Real(tree) +
                       "/closed/old.bak: " + std::strerror(EACCES) + "\n");

  // A file that the viewer (F3 at the prompt) may not open is named by its
  // DOS path, not by its name alone.
  ::unlink((tree + "/closed/old.bak").c_str());
  WriteFile(tree + "/closed/shut.bak", "1");
  if (RunningAsRoot()) GiveToNobody(tree);
  ::chmod((tree + "/closed/shut.bak").c_str(), 0);
  options.input = "\x1bOR\n";
  argv.insert(argv.end(), {"/Q", "/R"});
  RunResult viewed = RunProgram(argv, options);
  EXPECT_EQ(viewed.exitCode, 5) << viewed.out;
  EXPECT_TRUE(Exists(tree + "/closed/shut.bak"));
  EXPECT_EQ(viewed.err, "sweepo: C: = " + Real(tree) + "\nsweepo: error 5 on C:\\closed\\shut.bak = " +
                            Real(tree) + "/closed/shut.bak: " + std::strerror(EACCES) + "\n");
}

TEST_F(HostCommandLine, ListOnAFullDiskEndsTheRun) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string small = dir / "small";
  MakeDirs(small);
  if (!host_faults::MountTmpfs(small, "size=16k")) GTEST_SKIP() << "mount refused";
  // Fill it up, so that the list can be created but not written.
  std::string fill = "head -c 1048576 /dev/zero >'" + small + "/fill' 2>/dev/null";
  if (std::system(fill.c_str()) != 0) {
  }
  RunResult r = Sweepo({"--list", small + "/list.txt"});
  host_faults::UnmountIfIdle(small);
  EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
  EXPECT_NE(r.out.find("  Aborted!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("sweepo: error 101 on the list " + Real(small) + "/list.txt: "), std::string::npos) << r.err;
}

}  // namespace

// --filespec: editor backups given on the command line are deleted as typed
// ones would be, the other files are kept, and the panel shows them in the
// free slots behind the stored filespecs, ahead of one typed at /M.
TEST_F(HostCommandLine, FilespecsOfTheCommandLineAreTakenAheadOfTypedOnes) {
  std::string tree = dir / "editor";
  for (const char* name : {"main.cpp~", "sub/Makefile~", "#notes#", "sub/#x#", "patch.orig", "old.bak", "main.cpp",
                           "notes", "a#b", "keep.txt"})
    WriteFile(tree + "/" + name, "1");
  RunResult r = RunProgram({SweepoBinary(), "--drive", "C=" + tree, "--filespec", "*~", "--filespec=#*#",
                            "--filespec", "*.orig", "/M"},
                           RunOptions{"*.txt\n\n", tree});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(FilesOf(tree), (std::set<std::string>{"main.cpp", "notes", "a#b"})) << r.out;
  // The final screen's panel: slots 4 to 6 from the command line, the typed
  // one in slot 7.
  const char* slots[] = {"     4.           *~", "     5.          #*#", "     6.       *.ORIG", "│     7.        *.TXT"};
  for (const char* slot : slots) EXPECT_NE(r.out.find(slot), std::string::npos) << slot << "\n" << r.out;
  EXPECT_EQ(r.err, "sweepo: C: = " + Real(tree) + "\n");
}

// A letter beyond ASCII is upper-cased with the PC's capitals, as at manual
// entry: the slot shows it as its capital, and it takes the name in either
// case.
TEST_F(HostCommandLine, FilespecOfTheCommandLineIsUpperCasedAsATypedOne) {
  std::string tree = dir / "accents";
  for (const char* name : {"\xC3\xA9t\xC3\xA9.x", "\xC3\x89T\xC3\x89.x", "ete.x"}) WriteFile(tree + "/" + name, "1");
  RunResult r = RunProgram({SweepoBinary(), "--drive", "C=" + tree, "--filespec", "\xC3\xA9*.x"}, RunOptions{"", tree});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(FilesOf(tree), (std::set<std::string>{"ete.x"})) << r.out;
  EXPECT_NE(r.out.find("     4.         \xC3\x89*.X"), std::string::npos) << r.out;
}

// A refused --filespec ends the run with 2 before anything is drawn: one line
// on standard error names it, and nothing of the tree is touched.
TEST_F(HostCommandLine, RefusedFilespecsEndTheRunBeforeAnythingIsDrawn) {
  struct Case {
    std::vector<std::string> options;
    std::string line;  // on standard error
  } cases[] = {
      {{"--filespec", "*.*"}, "sweepo: --filespec *.*: would select every file"},
      {{"--filespec=*"}, "sweepo: --filespec *: would select every file"},
      {{"--filespec", "C:\\*.*"}, "sweepo: --filespec C:\\*.*: would select every file"},
      {{"--filespec", ""}, "sweepo: --filespec \"\": an empty filespec names no file"},
      {{"--filespec="}, "sweepo: --filespec \"\": an empty filespec names no file"},
      {{"--filespec"}, "sweepo: --filespec needs a filespec"},
      {{"--filespec", "abcdefgh.cpp~"}, "sweepo: --filespec abcdefgh.cpp~: is longer than 12 characters"},
      {{"--filespec", "a b.bak"}, "sweepo: --filespec a b.bak: holds a blank"},
      {{"--filespec", "\xE2\x85\xB9*"}, "sweepo: --filespec \xE2\x85\xB9*: the character \"\xE2\x85\xB9\" (U+2179) has no PC code"},
      {{"--filespec", "\xE9*"}, "sweepo: --filespec \xE9*: is not UTF-8 text"},
      // Three stored filespecs leave ten slots: the eleventh is one too many.
      {{"--filespec", "*.a", "--filespec", "*.b", "--filespec", "*.c", "--filespec", "*.d", "--filespec", "*.e",
        "--filespec", "*.f", "--filespec", "*.g", "--filespec", "*.h", "--filespec", "*.i", "--filespec", "*.j",
        "--filespec", "*.k"},
       "sweepo: --filespec *.k: one filespec too many: the 3 stored filespecs leave 10 of the 13 slots free"},
  };
  std::string before = TreeSnapshot(c);
  for (const auto& k : cases) {
    std::string label = k.options.back();
    RunResult r = Sweepo(k.options);
    EXPECT_EQ(r.exitCode, 2) << label << "\n" << r.err;
    EXPECT_EQ(r.out, "") << label << ": nothing is drawn";
    EXPECT_EQ(Lines(r.err).size(), 1u) << label << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(k.line, 0), 0u) << label << "\n" << r.err;
    EXPECT_EQ(TreeSnapshot(c), before) << label;
  }
  // Ten fit the free slots exactly, and are used.
  std::vector<std::string> ten;
  for (char e = 'a'; e <= 'j'; ++e) ten.insert(ten.end(), {"--filespec", std::string("*.") + e});
  WriteFile(c + "/x.j", "j");
  RunResult fits = Sweepo(ten);
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_FALSE(Exists(c + "/x.j"));
  EXPECT_NE(fits.out.find("    13.          *.J"), std::string::npos) << fits.out;
}

// What the command line names but no drive loop reaches: a later group of
// drive letters, and switches behind "/P:", which the log's path takes in.
// The run ends as before; a line after the final screen says why.
TEST_F(HostCommandLine, IgnoredDrivesAndSwitchesBehindTheLogAreExplained) {
  std::string e = dir / "e";
  WriteFile(e + "/e.bak", "e");
  const std::string notWalked = "sweepo: D: was not walked: only the letters in front of the first colon are drives; ";
  struct Case {
    std::vector<std::string> parameters;
    int exitCode;
    std::string err;
  } cases[] = {
      {{"C:", "D:"}, 0, "sweepo: C: = " + Real(c) + "\n" + notWalked + "DC: walks both\n"},
      {{"c:", "/Q-", "d:"}, 0, "sweepo: C: = " + Real(c) + "\n" + notWalked + "DC: walks both\n"},
      {{"CE:", "/QD:"}, 0,
       "sweepo: E: = " + Real(e) + "\nsweepo: C: = " + Real(c) + "\n" + notWalked + "DCE: walks them all\n"},
      {{"DC:"}, 0, "sweepo: C: = " + Real(c) + "\nsweepo: D: = " + Real(d) + "\n"},
      {{"C:", "/P:C:\\RUN.LOG", "/Q"}, 3,
       "sweepo: error 3 on C:\\RUN.LOG/Q = " + Real(c) + "/RUN.LOG/Q: " + std::strerror(ENOENT) +
           "\nsweepo: /P: takes the rest of the command line as the log's path (here C:\\RUN.LOG/Q): give /P: "
           "last, behind every other parameter\n"},
      // A log path without a later switch fails as before, without the line.
      {{"/P:C:\\NONE\\RUN.LOG"}, 3,
       "sweepo: error 3 on C:\\NONE\\RUN.LOG = " + Real(c) + "/NONE/RUN.LOG: " + std::strerror(ENOENT) + "\n"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> argv = {"--drive", "E=" + e};
    argv.insert(argv.end(), k.parameters.begin(), k.parameters.end());
    RunResult r = Sweepo(argv);
    std::string label = k.parameters[0] + " " + k.parameters.back();
    EXPECT_EQ(r.exitCode, k.exitCode) << label << "\n" << r.out;
    EXPECT_EQ(r.err, k.err) << label;
  }
}
