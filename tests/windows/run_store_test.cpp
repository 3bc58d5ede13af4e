// The install dialog's store on Windows, on a copy of sweepo.exe that runs:
// a running program file cannot be written there, only renamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "windows_support.h"

namespace {

const std::string Marker = std::string("\0\0\x19Sweepo Initial Parameters", 28);

// A copy of the program in a folder of its own beside a tree to run it in.
struct ProgramCopy {
  explicit ProgramCopy(const std::string& name) {
    MakeFolder(place.Path("bin"));
    MakeFolder(place.Path("tree"));
    program = place.Path("bin\\" + name);
    EXPECT_TRUE(::CopyFileW(Wide(SweepoProgram()).c_str(), Wide(program).c_str(), TRUE)) << program;
  }
  ProgramResult Run(const std::string& parameters, const std::string& keys = "") {
    return RunProgram(program, "--drive \"C=" + tree() + "\" " + parameters, tree(), keys);
  }
  std::string tree() const { return place.Path("tree"); }
  std::vector<std::string> BinNames() const { return NamesIn(place.Path("bin")); }
  ScratchTree place;
  std::string program;
};

}  // namespace

TEST(WindowsStore, DialogStoresIntoTheRunningProgramsFile) {
  ProgramCopy copy("SWEEPO.EXE");
  std::string before = ReadWholeFile(copy.program);
  ASSERT_FALSE(before.empty());
  // H switches Hidden on, S stores and ends the run.
  ProgramResult r = copy.Run("/I", "H\r\nS\r\n");
  ASSERT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_NE(r.Output.find("installed."), std::string::npos) << r.Output;

  std::string after = ReadWholeFile(copy.program);
  ASSERT_EQ(after.size(), before.size());
  std::size_t block = before.find(Marker);
  ASSERT_NE(block, std::string::npos);
  block += 2;
  std::size_t first = std::string::npos, last = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) {
      if (first == std::string::npos) first = i;
      last = i;
    }
  }
  ASSERT_NE(first, std::string::npos) << "the program file was not changed";
  EXPECT_GE(first, block);
  EXPECT_LT(last, block + 204);

  // The next run starts with the stored value; a store from that run
  // leaves the folder as it was: the program file alone.
  ProgramResult shown = copy.Run("/I", "\x1b");
  EXPECT_EQ(shown.ExitCode, 0u) << shown.Errors;
  EXPECT_NE(shown.Output.find("Hidden \xE2\x88\x9A"), std::string::npos) << shown.Output;
  ProgramResult again = copy.Run("/I", "H\r\nS\r\n");
  ASSERT_EQ(again.ExitCode, 0u) << again.Output << again.Errors;
  // The file of the run before is gone once nothing runs it any more.
  ProgramResult third = copy.Run("/I", "\x1b");
  EXPECT_EQ(third.ExitCode, 0u);
  std::vector<std::string> names = copy.BinNames();
  EXPECT_EQ(names, std::vector<std::string>{"SWEEPO.EXE"});
}

TEST(WindowsStore, ReadOnlyProgramFileIsLeftByteForByte) {
  ProgramCopy copy("SWEEPO.EXE");
  std::string before = ReadWholeFile(copy.program);
  ASSERT_TRUE(::SetFileAttributesW(Wide(copy.program).c_str(), FILE_ATTRIBUTE_READONLY));
  ProgramResult r = copy.Run("/I", "H\r\nS\r\n");
  EXPECT_NE(r.Output.find("install failed!"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(copy.program), before);
  EXPECT_EQ(copy.BinNames(), std::vector<std::string>{"SWEEPO.EXE"});
  ::SetFileAttributesW(Wide(copy.program).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsStore, ProgramOfAnotherNameIsGivenItsOwn) {
  ProgramCopy copy("sweep2.exe");
  ProgramResult r = copy.Run("C:");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_EQ(copy.BinNames(), std::vector<std::string>{"SWEEPO.EXE"});
  // The name of a program file is the same in any case.
  ProgramCopy lower("sweepo.exe");
  ProgramResult same = lower.Run("C:");
  EXPECT_EQ(same.ExitCode, 0u) << same.Output << same.Errors;
  EXPECT_EQ(lower.BinNames(), std::vector<std::string>{"sweepo.exe"});
}

TEST(WindowsStore, TwoStoresAtOnceNeverLoseOne) {
  ProgramCopy copy("SWEEPO.EXE");
  std::wstring original = Wide(SweepoProgram()), program = Wide(copy.program);
  auto Restart = [&](const std::string& bytes) {
    ASSERT_TRUE(::CopyFileW(original.c_str(), program.c_str(), FALSE));
    if (!bytes.empty()) MakeFile(copy.program, bytes);
  };
  // What each store alone makes of the file, and of the other's result.
  auto StoreAlone = [&](const std::string& start, const std::string& keys) {
    Restart(start);
    ProgramResult r = copy.Run("/I", keys);
    EXPECT_NE(r.Output.find(" installed."), std::string::npos) << r.Output;
    return ReadWholeFile(copy.program);
  };
  std::string nulFiles = StoreAlone("", "N\nS\n");
  std::string hidden = StoreAlone("", "H\nS\n");
  std::string both = StoreAlone(nulFiles, "H\nS\n");
  ASSERT_NE(nulFiles, hidden);

  for (int round = 0; round < 10; ++round) {
    Restart("");
    ProgramResult first, second;
    std::thread one([&] { first = copy.Run("/I", "N\nS\n"); });
    std::thread two([&] { second = copy.Run("/I", "H\nS\n"); });
    one.join();
    two.join();
    bool firstStored = first.Output.find(" installed.") != std::string::npos;
    bool secondStored = second.Output.find(" installed.") != std::string::npos;
    std::string after = ReadWholeFile(copy.program);
    // Each store that says so is in the file: one of them alone, the other
    // refused; or one after the other, the second starting from the first.
    if (firstStored && secondStored) {
      EXPECT_TRUE(after == both) << "round " << round << ": both said installed, a change was lost";
    } else if (firstStored || secondStored) {
      EXPECT_TRUE(after == (firstStored ? nulFiles : hidden)) << "round " << round;
      const ProgramResult& other = firstStored ? second : first;
      EXPECT_NE(other.Output.find("install failed!"), std::string::npos)
          << "round " << round << ", exit " << other.ExitCode << "\n" << other.Output << other.Errors;
    } else {
      ADD_FAILURE() << "round " << round << ": neither store was made\n" << first.Output << second.Output;
    }
  }
  // What the stores moved aside goes at the next start.
  ProgramResult last = copy.Run("/I", "\x1b");
  EXPECT_EQ(last.ExitCode, 0u);
  EXPECT_EQ(copy.BinNames(), std::vector<std::string>{"SWEEPO.EXE"});
}

// A leftover names the process that made it by its id and its start, so
// that a later process that has been given the same id does not keep a dead
// store's file: the start removes exactly the leftovers of ended processes.
TEST(WindowsStore, StartRemovesLeftoversOfEndedProcessesOnly) {
  ProgramCopy copy("SWEEPO.EXE");
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user));
  unsigned long long start = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  unsigned long pid = ::GetCurrentProcessId();
  char live[80], reused[80], older[80];
  // This process's own: it runs.
  std::snprintf(live, sizeof live, ".sweepo-aside-%lu-%016llX-0", pid, start);
  // Of an ended process that had this process's id before it.
  std::snprintf(reused, sizeof reused, ".sweepo-store-%lu-%016llX-1", pid, start - 10000000);
  // Of the older form, whose process id runs: it may be that one's.
  std::snprintf(older, sizeof older, ".sweepo-aside-%lu-0", pid);
  for (const char* name : {live, reused, older}) MakeFile(copy.place.Path(std::string("bin\\") + name), "old");
  ProgramResult r = copy.Run("/I", "\x1b");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  std::vector<std::string> names = copy.BinNames();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {older, live, "SWEEPO.EXE"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A program file the user may not write: the store goes to the user's
// defaults file below %APPDATA%, which the next run reads in place of the
// program file's block; one that is not a block is not used.
TEST(WindowsStore, ReadOnlyProgramStoresIntoTheUsersDefaultsFile) {
  ProgramCopy copy("SWEEPO.EXE");
  std::string appData = copy.place.Path("appdata");
  MakeFolder(appData);
  ASSERT_TRUE(::SetEnvironmentVariableA("APPDATA", appData.c_str()));
  std::string before = ReadWholeFile(copy.program);
  ASSERT_TRUE(::SetFileAttributesW(Wide(copy.program).c_str(), FILE_ATTRIBUTE_READONLY));
  std::string defaults = appData + "\\SWEEPO\\defaults";
  ProgramResult r = copy.Run("/I", "H\r\nS\r\n");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_NE(r.Output.find("\\SWEEPO\\defaults installed."), std::string::npos) << r.Output << r.Errors;
  EXPECT_EQ(ReadWholeFile(copy.program), before);
  EXPECT_EQ(copy.BinNames(), std::vector<std::string>{"SWEEPO.EXE"});
  std::string stored = ReadWholeFile(defaults);
  ASSERT_EQ(stored.size(), 204u);
  EXPECT_EQ(stored[198], 1);
  EXPECT_EQ(NamesIn(appData + "\\SWEEPO"), std::vector<std::string>{"defaults"});

  ProgramResult next = copy.Run("?");
  EXPECT_NE(next.Output.find("Hidden \xE2\x88\x9A"), std::string::npos) << next.Output;
  EXPECT_NE(next.Errors.find("sweepo: defaults read from " + defaults), std::string::npos) << next.Errors;

  MakeFile(defaults, stored.substr(0, 100));
  ProgramResult refused = copy.Run("?");
  EXPECT_EQ(refused.Output.find("Hidden \xE2\x88\x9A"), std::string::npos) << refused.Output;
  EXPECT_NE(refused.Errors.find("sweepo: the defaults file " + defaults + " is not used: it holds 100 bytes, not 204"),
            std::string::npos)
      << refused.Errors;
  ::SetFileAttributesW(Wide(copy.program).c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetEnvironmentVariableA("APPDATA", NoAppData);
}

