// Whole runs of sweepo with the plain backend: host options, the self-rename,
// the drive loop, the log path, the abort report.
#include <fcntl.h>
#include <signal.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

RunResult Sweepo(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                 const std::string& input = "", const std::string& binary = SweepoBinary()) {
  std::vector<std::string> argv = {binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.workingDirectory = workingDirectory;
  options.input = input;
  return RunProgram(argv, options);
}

bool ScreenHas(const RunResult& r, const std::string& text) { return r.out.find(text) != std::string::npos; }

TEST(HostOptions, HelpVersionAndErrors) {
  TempDir dir;
  RunResult help = Sweepo({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--drive"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("╔"), std::string::npos) << "nothing is drawn";

  RunResult version = Sweepo({"--version"}, dir.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("V06.5E"), std::string::npos) << version.out;

  struct {
    std::vector<std::string> arguments;
    const char* mentions;
  } bad[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"--drive", "C=" + dir.path() + "/missing"}, "missing"},
      {{"--drive=C=" + dir.path() + "/file"}, "file"},
  };
  WriteFile(dir / "file", "x");
  for (const auto& b : bad) {
    RunResult r = Sweepo(b.arguments, dir.path());
    EXPECT_EQ(r.exitCode, 2) << b.arguments[0];
    EXPECT_NE(r.err.find(b.mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(Run, PlainBackendRunsToTheEndWithoutInput) {
  TempDir dir;
  WriteFile(dir / "old.bak", "x");
  RunResult r = RunProgram({"sh", "-c", SweepoBinary() + " </dev/null | cat"}, RunOptions{"", dir.path()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("  Ready.  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(golden::FilesRow(1)), std::string::npos) << r.out;
  EXPECT_FALSE(Exists(dir / "old.bak"));
  // The final screen: no colour escapes and no trailing blanks.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find(" \n"), std::string::npos);
}

TEST(Run, FinalScreenThatCannotBeWrittenIsAFailedWrite) {
  // Standard output that takes nothing: a full disk, and a pipe whose reader
  // has gone (a write to it fails; it ends no process).
  struct {
    const char* what;
    bool pipe;
  } outputs[] = {{"/dev/full", false}, {"a pipe without a reader", true}};
  for (const auto& output : outputs) {
    TempDir dir;
    std::string tree = dir / "tree", logs = dir / "logs";
    WriteFile(tree + "/old.bak", "x");
    MakeDirs(logs);
    std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + tree, "--drive", "L=" + logs, "--list",
                                     logs + "/list.txt", "/P:L:\\RUN.LOG"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::string errPath = dir / "err.txt";
    int out = -1;
    if (output.pipe) {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      ::close(ends[0]);
      out = ends[1];
    } else {
      out = ::open("/dev/full", O_WRONLY);
      if (out < 0) GTEST_SKIP() << "no /dev/full here";
    }
    pid_t child = ::fork();
    if (child == 0) {
      int in = ::open("/dev/null", O_RDONLY);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || ::chdir(tree.c_str()) != 0) _exit(120);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // As a shell leaves it for its children: broken pipes end a process
      // unless it says otherwise.
      ::signal(SIGPIPE, SIG_DFL);
      ::execv(args[0], args.data());
      _exit(121);
    }
    ::close(out);
    // An end that loops on the failed stream never comes.
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << output.what << ": the run did not end";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status)) << output.what << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 101) << output.what;
    std::string err = ReadFile(errPath);
    EXPECT_NE(err.find("sweepo: error 101 on standard output: "), std::string::npos) << output.what << "\n" << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << output.what << ": the drive and the failure\n" << err;
    // The run itself was complete: the file gone, the log to its
    // summary, the list with the file.
    EXPECT_FALSE(Exists(tree + "/old.bak")) << output.what;
    std::string log = ReadFile(logs + "/RUN.LOG");
    EXPECT_NE(log.find(golden::LogCountsLine(0, 1)), std::string::npos) << output.what << "\n" << log;
    EXPECT_NE(log.find(" seconds. \r\n"), std::string::npos) << output.what << "\n" << log;
    EXPECT_EQ(ReadFile(logs + "/list.txt"), tree + "/old.bak\n") << output.what;
  }
}

TEST(Run, ListLineThatCannotBeWrittenEndsTheRunAtItsFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir dir;
  std::string tree = dir / "tree", small = dir / "small";
  MakeDirs(tree);
  MakeDirs(small);
  // More lines in one directory than the list's buffer holds, on a disk
  // with room for a fraction of them: the buffer's first write fails while
  // the walk is in the middle of the directory.
  constexpr int Files = 3000;
  for (int i = 0; i < Files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.bak", i);
    WriteFile(tree + "/" + name, "");
  }
  // The order in which the walk meets them.
  std::vector<std::string> order;
  DIR* entries = ::opendir(tree.c_str());
  ASSERT_NE(entries, nullptr);
  while (struct dirent* entry = ::readdir(entries))
    if (entry->d_name[0] != '.') order.push_back(entry->d_name);
  ::closedir(entries);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(Files));
  if (!host_faults::MountTmpfs(small, "size=16k")) GTEST_SKIP() << "mount refused";
  RunResult r = Sweepo({"--drive", "C=" + tree, "--list", small + "/list.txt"}, tree);
  std::string list = ReadFile(small + "/list.txt");
  host_faults::Unmount(small);

  EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
  EXPECT_NE(r.err.find("sweepo: error 101 on the list "), std::string::npos) << r.err;
  // The walk ended at the file whose line failed: what is deleted is the
  // files up to it in the walk's order, no more than the buffer's lines,
  // and everything after it is still there.
  std::size_t deleted = 0;
  while (deleted < order.size() && !Exists(tree + "/" + order[deleted])) ++deleted;
  for (std::size_t i = deleted; i < order.size(); ++i) ASSERT_TRUE(Exists(tree + "/" + order[i])) << order[i];
  std::size_t lineLength = tree.size() + std::string("/f0000.bak\n").size();
  EXPECT_GT(deleted, 0u);
  EXPECT_LE(deleted, 65536 / lineLength + 1) << "deleted on after the list's write failed";
  // What reached the list are the first of them, in order.
  std::size_t complete = 0;
  for (std::size_t at = 0; list.find('\n', at) != std::string::npos; at = list.find('\n', at) + 1) {
    ASSERT_LT(complete, deleted);
    EXPECT_EQ(list.substr(at, list.find('\n', at) - at), tree + "/" + order[complete]);
    ++complete;
  }
  EXPECT_GT(complete, 0u);
}

TEST(Run, FileRenamedOverTheLogBetweenTheLookAndTheOpenIsNotTaken) {
  // Two files take turns at the log's name as fast as the kernel swaps
  // them: a plain file, which may become the log, and a second name of the
  // open list, which the look refuses (one file for two text files would
  // mix them). The turns are far quicker than the step from the look to the
  // open, so in many of the rounds the file opened is not the one looked
  // at; the open must notice, or the list is emptied and the log written
  // into it. The list's tree deletes nothing, so the list stays empty.
  // With the check left out, the mix showed within the first 4 to 17 rounds
  // of five runs: 300 rounds leave it no chance to hide.
  TempDir dir;
  std::string tree = dir / "tree", logs = dir / "logs", lists = dir / "lists";
  MakeDirs(tree);
  MakeDirs(logs);
  MakeDirs(lists);
  std::string list = lists + "/list.txt", log = logs + "/RUN.LOG", other = logs + "/other";
  WriteFile(list, "");
  ASSERT_EQ(::link(list.c_str(), other.c_str()), 0);
  WriteFile(log, "plain");
  if (!host_faults::ExchangeNames(log, other) || !host_faults::ExchangeNames(log, other))
    GTEST_SKIP() << "this host cannot exchange two names in one step";
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!done)
      if (host_faults::ExchangeNames(log, other)) ++swaps;
  });
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    RunResult r = Sweepo({"--drive", "C=" + tree, "--drive", "L=" + logs, "--list", list, "/P:L:\\RUN.LOG"}, tree);
    std::string listed = ReadFile(list);
    if (!listed.empty()) {
      ADD_FAILURE() << "round " << round << ": the log was written into the list:\n" << listed.substr(0, 200);
      break;
    }
    if (r.exitCode == 5) {
      ++refused;
    } else if (r.exitCode != 0) {
      ADD_FAILURE() << "round " << round << ": exit " << r.exitCode << "\n" << r.out << r.err;
      break;
    }
  }
  done = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(refused, 0) << "the list's second name was never at the log's name when it was looked at";
}

TEST(Run, HostOptionsNeverReachTheCommandText) {
  TempDir dir;
  // The "/h" inside the drive's directory would switch Hidden on if the host
  // options were part of the parameters.
  std::string hdir = dir / "x/h";
  WriteFile(hdir + "/.hidden.bak", "h");
  WriteFile(hdir + "/plain.bak", "p");
  RunResult r = Sweepo({"--drive", "C=" + hdir, "C:"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Exists(hdir + "/.hidden.bak"));
  EXPECT_FALSE(Exists(hdir + "/plain.bak"));
}

TEST(Run, CopyUnderAnotherNameIsRenamedAndShowsTheInformationScreen) {
  TempDir dir;
  std::string bin = dir / "bin";
  MakeDirs(bin);
  std::filesystem::copy_file(SweepoBinary(), bin + "/other-name");
  WriteFile(dir / "tree/old.bak", "x");
  RunResult first = Sweepo({"--drive", "C=" + dir / "tree"}, dir / "tree", "", bin + "/other-name");
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_FALSE(Exists(bin + "/other-name"));
  EXPECT_TRUE(Exists(bin + "/sweepo"));
  EXPECT_TRUE(ScreenHas(first, "more information: see SWEEPO.DOC.")) << first.out;
  EXPECT_TRUE(Exists(dir / "tree/old.bak")) << "nothing is walked";

  RunResult second = Sweepo({"--drive", "C=" + dir / "tree"}, dir / "tree", "", bin + "/sweepo");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(ScreenHas(second, "  Ready.  ")) << second.out;
  EXPECT_FALSE(Exists(dir / "tree/old.bak"));
}

TEST(Run, RenameNeverReplacesAnExistingProgramFile) {
  TempDir dir;
  std::string bin = dir / "bin";
  MakeDirs(bin);
  std::filesystem::copy_file(SweepoBinary(), bin + "/other-name");
  WriteFile(bin + "/sweepo", "another program");
  RunResult r = Sweepo({}, dir.path(), "", bin + "/other-name");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(ReadFile(bin + "/sweepo"), "another program");
  EXPECT_TRUE(Exists(bin + "/other-name"));
  EXPECT_TRUE(ScreenHas(r, "  Aborted!")) << r.out;
  // Standard error names the file, the name it was to get and the host's reason.
  EXPECT_EQ(r.err, "sweepo: error " + std::to_string(r.exitCode) + " on renaming the program file " +
                       std::filesystem::canonical(bin).string() + "/other-name to sweepo: " + std::strerror(EEXIST) +
                       "\n");
}

TEST(Run, DrivesAreWalkedRightToLeft) {
  TempDir dir;
  WriteFile(dir / "c/one.bak", "1");
  WriteFile(dir / "d/two.bak", "2");
  MakeDirs(dir / "logs");
  RunResult r = Sweepo({"--drive", "C=" + dir / "c", "--drive", "D=" + dir / "d", "--drive", "L=" + dir / "logs",
                        "CD:", "/P:L:\\RUN.LOG"},
                       dir / "c");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(dir / "c/one.bak"));
  EXPECT_FALSE(Exists(dir / "d/two.bak"));
  std::string log = ReadFile(dir / "logs/RUN.LOG");
  std::size_t d = log.find("SWEEPO V06.5E: Processing Drive D:\r\n");
  std::size_t c = log.find("SWEEPO V06.5E: Processing Drive C:\r\n");
  ASSERT_NE(d, std::string::npos) << log;
  ASSERT_NE(c, std::string::npos) << log;
  EXPECT_LT(d, c);
  EXPECT_NE(log.find("Processing SubDir:D:\\\r\n"), std::string::npos);
  EXPECT_TRUE(ScreenHas(r, "  Ready.    2 Subdirectories,")) << r.out;
}

TEST(Run, LaterDriveThatNamesNoDriveIsSkipped) {
  TempDir dir;
  WriteFile(dir / "c/one.bak", "1");
  RunResult r = Sweepo({"--drive", "C=" + dir / "c", "XC:"}, dir / "c");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(Exists(dir / "c/one.bak"));
  EXPECT_FALSE(ScreenHas(r, "Invalid drive"));
}

TEST(Run, LogInAMissingDirectoryEndsTheRunBeforeAnythingIsDeleted) {
  TempDir dir;
  WriteFile(dir / "old.bak", "1");
  RunResult r = Sweepo({"/P:C:\\NOWHERE\\RUN.LOG"}, dir.path());
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_TRUE(Exists(dir / "old.bak"));
  EXPECT_TRUE(ScreenHas(r, "  Aborted!"));
  EXPECT_TRUE(ScreenHas(r, "   Error 3 at PgmCtr: ")) << r.out;
}

TEST(Run, LongAndOddParametersNeverCrash) {
  TempDir dir;
  WriteFile(dir / "keep.txt", "1");
  // Odd texts that are no parameters are refused before the run (see the
  // host command line's tests); these are parameters, if odd ones.
  std::string longParameter;
  for (int i = 0; i < 30000; ++i) longParameter += "/N-";
  struct {
    std::vector<std::string> arguments;
  } cases[] = {{{longParameter}}, {{"C:D:", "\x01/D:\x02"}}, {{"cC:", "/D:"}}, {{"c:\\", "/h-/r-/m-"}}};
  for (const auto& c : cases) {
    RunResult r = Sweepo(c.arguments, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(ScreenHas(r, "  Ready.  ")) << r.out;
    EXPECT_TRUE(Exists(dir / "keep.txt"));
  }
}

}  // namespace

namespace {

TEST(Run, SigintDuringTheWalkAbortsWith255) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  TempDir dir;
  // A directory that may not be entered holds the walk for three seconds,
  // long enough for the signal to arrive during it.
  MakeDirs(dir / "tree/closed");
  WriteFile(dir / "tree/zz.bak", "1");
  GiveToNobody(dir.path());
  ::chmod((dir / "tree/closed").c_str(), 0);
  RunOptions options;
  options.workingDirectory = dir / "tree";
  options.fullPauses = true;
  RunResult r = RunProgram({"timeout", "--preserve-status", "-s", "INT", "1", "setpriv", "--reuid=65534",
                            "--regid=65534", "--clear-groups", "--", SweepoBinary()},
                           options);
  ::chmod((dir / "tree/closed").c_str(), 0755);
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_TRUE(ScreenHas(r, "^C")) << r.out;
  EXPECT_TRUE(ScreenHas(r, "  Aborted!")) << r.out;
  EXPECT_FALSE(ScreenHas(r, "  Ready.  "));
}

}  // namespace

namespace {

// A preview renames nothing: a copy under another name keeps it, and the run
// shows the information screen as the real one would and says the rename on
// standard error.
TEST(Run, PreviewOfACopyUnderAnotherNameRenamesNothing) {
  TempDir dir;
  std::string bin = dir / "bin";
  MakeDirs(bin);
  std::filesystem::copy_file(SweepoBinary(), bin + "/sw");
  WriteFile(dir / "tree/old.bak", "x");
  std::string before = TreeSnapshot(bin);
  RunResult r = Sweepo({"-n", "--drive", "C=" + dir / "tree"}, dir / "tree", "", bin + "/sw");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(TreeSnapshot(bin), before) << "the directory is unchanged";
  EXPECT_TRUE(ScreenHas(r, "more information: see SWEEPO.DOC.")) << r.out;
  EXPECT_TRUE(Exists(dir / "tree/old.bak")) << "nothing is walked";
  EXPECT_EQ(r.err, "sweepo: preview (--dry-run): the program file " + std::filesystem::canonical(bin).string() +
                       "/sw was not renamed; the run would rename it to sweepo\n"
                       "sweepo: preview (--dry-run): nothing was deleted\n");
}

}  // namespace
