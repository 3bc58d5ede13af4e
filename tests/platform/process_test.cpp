// The process services: termination through the exit procedure (in forked
// children), the host options and parameters (through the demo driver), and
// the program file's services on copies of a file.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/source_files.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

// Locations of calls in two of the program's source files (defined at the
// end of this file under their names).
ErrorLocation LocationInWalk();
ErrorLocation LocationInStore();

namespace {

// ---------------------------------------------------------------------------
// Children

struct ChildResult {
  int exitCode = -1;
  std::string reported;  // what the exit procedures wrote
};

int ReportHandle = -1;

void Report(const char* format, uint16_t code, ErrorLocation where) {
  char line[128];
  int n = std::snprintf(line, sizeof line, format, code, where.Segment, where.Offset);
  if (::write(ReportHandle, line, static_cast<std::size_t>(n)) != n) _exit(99);
}

// Runs `body` in a forked child that ends through the process services;
// collects its exit code and what its exit procedures reported.
ChildResult RunChild(const std::function<void()>& body, bool asNobody = false) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    ::close(report[0]);
    ReportHandle = report[1];
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
      _exit(98);
    body();
    _exit(97);  // the body was to end the process itself
  }
  ::close(report[1]);
  ChildResult result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) result.reported.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void FirstProcedure(uint16_t code, ErrorLocation where) { Report("first %u %04X:%u\n", code, where); }
void SecondProcedure(uint16_t code, ErrorLocation where) { Report("second %u %04X:%u\n", code, where); }
void ChainingProcedure(uint16_t code, ErrorLocation where) {
  Report("chaining %u %04X:%u\n", code, where);
  SetExitProcedure(SecondProcedure);
}
void NestingProcedure(uint16_t code, ErrorLocation where) {
  Report("nesting %u %04X:%u\n", code, where);
  SetExitProcedure(SecondProcedure);
  Halt(9);
}
void ProcedureThatIsStillOut(uint16_t code, ErrorLocation where) {
  // The procedure in force while it runs is none: it was taken out first.
  Report(GetExitProcedure() == nullptr ? "out %u %04X:%u\n" : "in %u %04X:%u\n", code, where);
}

std::string LineText(int line) { return std::to_string(line); }

// ---------------------------------------------------------------------------
// The driver

std::string Demo() { return DriverBinary("platform_process_demo"); }

std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

std::string Bytes(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

mode_t ModeOf(const std::string& path) {
  struct stat facts;
  if (::lstat(path.c_str(), &facts) != 0) return 0;
  return facts.st_mode & 07777;
}

bool MountTmpfs(const std::string& where, const char* options) {
  MakeDirs(where);
  return host_faults::MountTmpfs(where, options);
}

}  // namespace

// ---------------------------------------------------------------------------
// Termination

namespace {

// The ends of a child process, each its own way; the report of a failed
// operation points at the line of the failing call.
constexpr unsigned RunErrorLine = __LINE__ + 3;
void EndByRunError() {
  SetExitProcedure(FirstProcedure);
  RunError(5);
}
constexpr unsigned CheckLine = __LINE__ + 4;
void EndByCheck() {
  SetExitProcedure(FirstProcedure);
  Check(0);
  Check(3);
}
void EndByHalt() {
  SetExitProcedure(FirstProcedure);
  Halt(7);
}
void EndWithTheProcedureStillOut() {
  SetExitProcedure(ProcedureThatIsStillOut);
  Halt(0);
}
void EndWithoutAProcedure() { Halt(201); }

}  // namespace

TEST(Termination, ExitProcedureRunsOnceWithCodeAndLocation) {
  struct {
    const char* what;
    void (*body)();
    int exitCode;
    std::string reported;
  } cases[] = {
      {"a failed operation", EndByRunError, 5, std::string("first 5 FFFF:") + LineText(RunErrorLine) + "\n"},
      {"a failed check (a passed one does nothing)", EndByCheck, 3, std::string("first 3 FFFF:") + LineText(CheckLine) + "\n"},
      {"an end with no error recorded", EndByHalt, 7, "first 7 0000:0\n"},
      {"a procedure that takes itself out", EndWithTheProcedureStillOut, 0, "out 0 0000:0\n"},
      {"no procedure in force", EndWithoutAProcedure, 201, ""},
  };
  for (const auto& c : cases) {
    ChildResult result = RunChild(c.body);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(result.reported, c.reported) << c.what;
  }
}

TEST(Termination, WhatAProcedureLeavesInForceRunsNextAndANestedHaltEndsAtOnce) {
  ChildResult chained = RunChild([] {
    SetExitProcedure(ChainingProcedure);
    RunError(150);
  });
  EXPECT_EQ(chained.exitCode, 150);
  ASSERT_EQ(chained.reported.find("chaining 150 FFFF:"), 0u) << chained.reported;
  EXPECT_NE(chained.reported.find("\nsecond 150 FFFF:"), std::string::npos) << chained.reported;

  // The second procedure was left in force, but the nested Halt ends the
  // process at once, with its own code.
  ChildResult nested = RunChild([] {
    SetExitProcedure(NestingProcedure);
    Halt(255);
  });
  EXPECT_EQ(nested.exitCode, 9);
  EXPECT_EQ(nested.reported, "nesting 255 0000:0\n");
}

TEST(Termination, TextFilesAreWrittenOutWhenTheProcessEnds) {
  TempDir tree;
  ChildResult result = RunChild([&] {
    if (MapDrive('L', tree.path().c_str()) != 0) _exit(90);
    TextFile log;
    if (CreateTextFile(log, "L:\\run.log") != 0) _exit(91);
    WriteTextFile(log, "still in the buffer");
    WriteTextLineEnd(log);
    RunError(101);
  });
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(ReadFile(tree / "run.log"), "still in the buffer\r\n");
}

TEST(Termination, LocationNumbersTheSourceFile) {
  ErrorLocation walk = LocationInWalk();
  ErrorLocation store = LocationInStore();
  const int hereLine = __LINE__ + 1;
  ErrorLocation here = LocationOf(SourcePlace::Here());
  EXPECT_GE(walk.Segment, 1);
  EXPECT_LT(walk.Segment, 0xFFFF);
  EXPECT_EQ(walk.Offset, 120);
  EXPECT_GE(store.Segment, 1);
  EXPECT_LT(store.Segment, 0xFFFF);
  EXPECT_NE(store.Segment, walk.Segment);
  EXPECT_EQ(store.Offset, 61);
  EXPECT_EQ(here.Segment, 0xFFFF);  // a test file is no part of the program
  EXPECT_EQ(here.Offset, hereLine);
}

TEST(Termination, SourceFileTableHoldsEverySourceFileOnce) {
  std::vector<std::string> table(std::begin(SourceFileTable), std::end(SourceFileTable));
  for (std::size_t i = 0; i < table.size(); ++i)
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i], table[j]) << "listed twice";
  int files = 0;
  // Every folder of the program, those of each host below platform/ too.
  for (const char* folder : {"run", "engine", "screens", "params", "platform"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceDir() + "/" + folder)) {
      if (entry.path().extension() != ".cpp") continue;
      ++files;
      std::string name = entry.path().lexically_relative(SourceDir()).generic_string();
      EXPECT_NE(std::find(table.begin(), table.end(), name), table.end())
          << name << " is missing from platform/source_files.h (new files go at its end)";
    }
  }
  EXPECT_GT(files, 30);
}

// ---------------------------------------------------------------------------
// Host options and parameters

TEST(HostOptions, HelpVersionAndRefusedOptions) {
  TempDir tree;
  WriteFile(tree / "file", "");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out;
    std::vector<std::string> err;
  } cases[] = {
      {{"--help"},
       0,
       {"--drive X=DIR", "--version", "/H  /H-", "/R", "/M", "/Q", "/N", "/D:n", "/P:path", "/I", "?",
        "CDE:", "255", "150"},
       {}},
      {{"--version"}, 0, {"SWEEPO V06.5E"}, {}},
      {{"--bogus"}, 2, {}, {"--bogus"}},
      {{"--help=x"}, 2, {}, {"--help=x"}},
      {{"--drive", "D=" + (tree / "missing")}, 2, {}, {tree / "missing"}},
      {{"--drive=D=" + (tree / "file")}, 2, {}, {tree / "file"}},
      {{"--drive", "1=" + tree.path()}, 2, {}, {"--drive"}},
      {{"--drive"}, 2, {}, {"--drive"}},
      // Short forms; every option is checked before any is acted on.
      {{"-h"}, 0, {"--dry-run", "--list FILE", "Examples:"}, {}},
      {{"-V"}, 0, {"SWEEPO V06.5E"}, {}},
      {{"--version", "--bogus"}, 2, {}, {"--bogus"}},
      {{"-V", "-x"}, 2, {}, {"-x"}},
      {{"--help", "--drive", "C=" + (tree / "missing")}, 2, {}, {tree / "missing"}},
      {{"-"}, 2, {}, {"unknown host option -"}},
      {{"-nV"}, 2, {}, {"-nV"}},
      {{"--list"}, 2, {}, {"--list"}},
      {{"--list="}, 2, {}, {"--list"}},
      {{"--version", "--list", tree / "missing/list.txt"}, 2, {}, {tree / "missing/list.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Demo()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = testing_support::Run(argv);
    std::string label = c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << label << "\n" << r.out << r.err;
    for (const std::string& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << label << ": " << text;
    for (const std::string& text : c.err) EXPECT_NE(r.err.find(text), std::string::npos) << label << ": " << text;
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, "") << label;  // nothing but the message
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, "") << label;
    }
  }
}

TEST(HostOptions, ParametersAreSplitOnBlanksAndControlCharacters) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, "params=0\n"},
      {{"c:", "/q"}, "params=2\n[c:]\n[/q]\n"},
      {{"c: /h", "\t/r\x01" "/n", "/P:x\x1f"}, "params=5\n[c:]\n[/h]\n[/r]\n[/n]\n[/P:x]\n"},
      {{"--", "/h", "?"}, "params=2\n[/h]\n[?]\n"},
      {{"-n", "--", "CD:"}, "params=1\n[CD:]\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Demo()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = testing_support::Run(argv);
    EXPECT_EQ(r.exitCode, 0);
    std::size_t at = r.out.find("params=");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), c.expected);
  }
}

TEST(HostOptions, DrivesAndTheCurrentDrive) {
  TempDir one, two, elsewhere;
  MakeDirs(one / "sub/deeper");
  MakeDirs(two / "x");
  struct Case {
    std::vector<std::string> args;
    std::string workingDirectory;
    std::vector<std::string> out;
  } cases[] = {
      // Without a mapping of C, C is the working directory and current.
      {{}, one / "sub", {"drive=C cwd=C:\\\n", "root C=" + Real(one / "sub") + "\n"}},
      // The deepest root that holds the working directory.
      {{"--drive", "C=" + one.path(), "--drive=D=" + (one / "sub")},
       one / "sub/deeper",
       {"drive=D cwd=D:\\deeper\n"}},
      {{"--drive", "C=" + one.path()}, one / "sub/deeper", {"drive=C cwd=C:\\sub\\deeper\n"}},
      // A later mapping of a letter wins; letters in either case.
      {{"--drive", "d=" + one.path(), "--drive", "D=" + two.path()},
       two / "x",
       {"drive=C cwd=C:\\\n", "root D=" + Real(two.path()) + "\n"}},
      // No root holds it: the lowest letter, at its root.
      {{"--drive", "C=" + one.path(), "--drive", "B=" + two.path()}, elsewhere.path(), {"drive=B cwd=B:\\\n"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{Demo()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.workingDirectory = c.workingDirectory;
    RunResult r = testing_support::Run(argv, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& text : c.out) EXPECT_NE(r.out.find(text), std::string::npos) << r.out << "\nwanted " << text;
  }
}

TEST(HostOptions, CallerIsAnotherProgramOnlyOnATerminalUnderANonShell) {
  RunResult piped = testing_support::Run({Demo(), "caller"});
  EXPECT_NE(piped.out.find("caller=0"), std::string::npos) << piped.out;
  if (PortableBuild) GTEST_SKIP() << "the portable build cannot look at the parent's program";
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::string command;
    const char* expected;
  } cases[] = {
      {Demo() + " caller; sleep 0", "caller=0"},                      // a shell started it
      {"perl -e 'system(@ARGV)' " + Demo() + " caller", "caller=1"},  // another program
  };
  for (const Case& c : cases) {
    Terminal terminal(c.command);
    ASSERT_TRUE(terminal.WaitForExit().has_value()) << terminal.Dump();
    EXPECT_TRUE(terminal.WaitForText(c.expected, std::chrono::seconds(5))) << c.command << "\n" << terminal.Dump();
  }
}

// ---------------------------------------------------------------------------
// The program file

TEST(ProgramFile, PatchWritesACompleteCopyOverTheFile) {
  TempDir dir;
  std::string path = dir / "tool";
  std::string original = Bytes(200000, 1);
  WriteFile(path, original);
  ::chmod(path.c_str(), 0751);
  std::string patch = Bytes(204, 2);
  const uint64_t offset = 65500;  // across the copy's 64 KiB pieces

  auto Raw = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  std::string found = original.substr(offset, patch.size());
  ASSERT_EQ(PatchProgramFile(path, offset, Raw(found), Raw(patch), patch.size()), 0);
  std::string expected = original;
  expected.replace(offset, patch.size(), patch);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(ModeOf(path), 0751u);
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"tool"});

  // Refused without a trace: the bytes there are no longer the ones
  // expected (the file holds the patch now; one byte differs at the end),
  // and the place is beyond the end of the file.
  std::string almost = patch;
  almost.back() = 9;
  EXPECT_EQ(PatchProgramFile(path, offset, Raw(almost), Raw(found), patch.size()), ProgramFileRefused);
  EXPECT_EQ(PatchProgramFile(path, original.size() - 10, Raw(patch), Raw(patch), patch.size()), 100);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"tool"});
  EXPECT_EQ(PatchProgramFile(dir / "none", 0, Raw(patch), Raw(patch), 1), 2);
}

TEST(ProgramFile, FailedPatchLeavesTheFileUntouched) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root for mounts and the unprivileged user";
  TempDir dir;
  std::string original = Bytes(200000, 3);
  std::string patch(204, 'P');
  auto Patch = [&](const std::string& path) {
    return PatchProgramFile(path, 1000, reinterpret_cast<const uint8_t*>(original.data() + 1000),
                            reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
  };

  // A directory the user may not write: the copy cannot be made.
  std::string locked = dir / "locked/tool";
  WriteFile(locked, original);
  ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
  ChildResult refused = RunChild([&] { _exit(Patch(locked)); }, true);
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_EQ(ReadFile(locked), original);
  EXPECT_EQ(ListTree(dir / "locked"), std::vector<std::string>{"tool"});
  EXPECT_EQ(RunChild([&] { _exit(ProgramFileWritable(locked) ? 1 : 0); }, true).exitCode, 0);
  // Another user's program file is not root's to store into either: root's
  // store goes to root's own defaults file.
  EXPECT_FALSE(ProgramFileWritable(locked));
  ASSERT_EQ(::chown(locked.c_str(), 0, 0), 0);
  EXPECT_TRUE(ProgramFileWritable(locked));

  // A full disk: room for the file but not for its copy.
  std::string full = dir / "full";
  if (!MountTmpfs(full, "size=300k")) GTEST_SKIP() << "mount -t tmpfs was refused here";
  WriteFile(full + "/tool", original);
  EXPECT_EQ(Patch(full + "/tool"), 101);
  EXPECT_EQ(ReadFile(full + "/tool"), original);
  EXPECT_EQ(ListTree(full), std::vector<std::string>{"tool"});
  host_faults::Unmount(full);

  // A read-only file system: a write-protected disk.
  std::string ro = dir / "ro";
  ASSERT_TRUE(MountTmpfs(ro, "size=1m"));
  WriteFile(ro + "/tool", original);
  if (!host_faults::RemountReadOnly(ro, "size=1m")) {
    host_faults::Unmount(ro);
    GTEST_SKIP() << "a read-only remount was refused here";
  }
  EXPECT_EQ(Patch(ro + "/tool"), 150);
  EXPECT_EQ(ReadFile(ro + "/tool"), original);
  EXPECT_FALSE(ProgramFileWritable(ro + "/tool"));
  host_faults::Unmount(ro);
}

TEST(ProgramFile, FindReadRenameAndStamp) {
  TempDir dir;
  std::string path = dir / "tool";
  std::string contents(200000, '\0');
  const std::string marker("\0\0\x19Sweepo Initial Parameters", 28);
  for (std::size_t at : {10u, 65530u, 150000u}) contents.replace(at, marker.size(), marker);
  WriteFile(path, contents);

  uint64_t offsets[3] = {};
  std::size_t count = 0;
  const auto* pattern = reinterpret_cast<const uint8_t*>(marker.data());
  ASSERT_EQ(FindInProgramFile(path, pattern, marker.size(), offsets, 3, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(offsets[0], 10u);
  EXPECT_EQ(offsets[1], 65530u);
  EXPECT_EQ(offsets[2], 150000u);
  // Every place is counted, also beyond the room for offsets, and places
  // that overlap.
  ASSERT_EQ(FindInProgramFile(path, pattern, marker.size(), offsets, 1, count), 0);
  EXPECT_EQ(count, 3u);
  WriteFile(dir / "aaa", "aaaa");
  ASSERT_EQ(FindInProgramFile(dir / "aaa", reinterpret_cast<const uint8_t*>("aa"), 2, offsets, 3, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(FindInProgramFile(dir / "none", pattern, marker.size(), offsets, 3, count), 2);

  uint8_t read[28];
  ASSERT_EQ(ReadProgramFileAt(path, 65530, read, sizeof read), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), sizeof read), marker);
  EXPECT_EQ(ReadProgramFileAt(path, contents.size() - 5, read, sizeof read), 100);

  // The stamp, in local time.
  uint32_t packed = PackTime(DateTime{2001, 2, 3, 4, 5, 6});
  ASSERT_EQ(SetProgramFileTime(path, packed), 0);
  struct stat facts;
  ASSERT_EQ(::stat(path.c_str(), &facts), 0);
  struct tm local;
  ::localtime_r(&facts.st_mtime, &local);
  EXPECT_EQ(local.tm_year, 101);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 3);
  EXPECT_EQ(local.tm_hour, 4);
  EXPECT_EQ(local.tm_min, 5);
  EXPECT_EQ(local.tm_sec, 6);

  // Renamed in its own directory, never onto a file that is there.
  ASSERT_EQ(RenameProgramFile(path, "sweepo"), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(ReadFile(dir / "sweepo"), contents);
  WriteFile(dir / "other", "other");
  EXPECT_EQ(RenameProgramFile(dir / "other", "sweepo"), 5);
  EXPECT_EQ(ReadFile(dir / "other"), "other");
  EXPECT_EQ(ReadFile(dir / "sweepo"), contents);

  // Without StartProcess the portable build has no argv[0] to go by.
  if (PortableBuild) return;
  PathText self;
  ASSERT_EQ(ReadProgramPath(self), 0);
  EXPECT_EQ(std::string(self.view()), Real("/proc/self/exe"));
}

TEST(ProgramFile, BootSectorTellsARamDisk) {
  RunResult disk = testing_support::Run({Demo(), "boot"});
  EXPECT_NE(disk.out.find("boot16="), std::string::npos) << disk.out;
  if (PortableBuild) GTEST_SKIP() << "the portable build cannot tell a RAM disk";
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempDir dir;
  std::string ram = dir / "ram";
  if (!MountTmpfs(ram, "size=16m")) GTEST_SKIP() << "mount -t tmpfs was refused here";
  std::filesystem::copy_file(Demo(), ram + "/sweepo");
  ::chmod((ram + "/sweepo").c_str(), 0755);
  RunResult onRam = testing_support::Run({ram + "/sweepo", "boot"});
  EXPECT_NE(onRam.out.find("boot16=1\n"), std::string::npos) << onRam.out << onRam.err;
  // Also once a store has put a new copy in the running file's place.
  RunResult stored = testing_support::Run({ram + "/sweepo", "storeboot"});
  EXPECT_NE(stored.out.find("store=0\nboot16=1\n"), std::string::npos) << stored.out << stored.err;
  // The build directory's own file system decides for the driver there.
  bool buildOnRam = testing_support::Run({"sh", "-c", "stat -f -c %T " + Demo()}).out.find("tmpfs") != std::string::npos;
  EXPECT_NE(disk.out.find(buildOnRam ? "boot16=1\n" : "boot16=2\n"), std::string::npos) << disk.out;
  host_faults::Unmount(ram);
}

// Calls "in" two of the program's source files.
#line 120 "engine/walk.cpp"
ErrorLocation LocationInWalk() { return LocationOf(SourcePlace::Here()); }
#line 61 "/work/main/params/store.cpp"
ErrorLocation LocationInStore() { return LocationOf(SourcePlace::Here()); }
