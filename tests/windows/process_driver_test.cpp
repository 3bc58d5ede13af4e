// The process services on Windows in real processes: a copy of this test
// program, started with SWEEPO_PROCESS_DRIVER set, acts as a small driver of
// the services (before the tests' own main runs) and ends through them. The
// tests then look at its exit code, what it wrote and its own file: the
// host options and parameters from the process's command line, the order of
// the end, the caller check, the program file's rename and the store into
// the running program's own file.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/run_report.h"
#include "windows_support.h"

// The block that the driver stores into its own file: a marker and 204
// bytes. The marker is found by a pattern made at run time, so that the file
// holds it only here.
extern "C" {
__attribute__((used)) volatile uint8_t DriverBlock[24 + 204] = {
    'S', 'W', 'E', 'E', 'P', 'O', '-', 'P', 'R', 'O', 'C', 'E', 'S', 'S', '-', 'T',
    'E', 'S', 'T', '-', 'B', 'L', 'K', 0,   0x11, 0x11, 0x11, 0x11};
}

namespace {

constexpr std::size_t MarkerSize = 24;
constexpr std::size_t BlockSize = 204;

// The marker, each byte one higher than it is.
void MakeMarker(uint8_t (&marker)[MarkerSize]) {
  const char shifted[] = "TXFFQP.QSPDFTT.UFTU.CML";
  for (std::size_t i = 0; i < MarkerSize - 1; ++i) marker[i] = static_cast<uint8_t>(shifted[i] - 1);
  marker[MarkerSize - 1] = 0;
}

constexpr uint32_t DriverStamp = (uint32_t{2023 - 1980} << 25) | (uint32_t{11} << 21) | (uint32_t{9} << 16) |
                                 (uint32_t{13} << 11) | (uint32_t{14} << 5) | 8;

void Say(const char* format, unsigned value) {
  std::printf(format, value);
  std::fflush(stdout);
}

void FirstProcedure(uint16_t code, ErrorLocation where) {
  std::printf("first %u %04X\n", code, where.Segment);
  std::fflush(stdout);
  SetExitProcedure([](uint16_t again, ErrorLocation) {
    std::printf("second %u\n", again);
    std::fflush(stdout);
    // Ended again while a procedure runs: at once, with the new code.
    Halt(7);
  });
}

// The driver's modes; each ends the process through the services.
[[noreturn]] void Drive(const std::string& mode) {
  static char name[] = "driver";
  char* none[] = {name, nullptr};
  if (mode == "options") {
    // The arguments are the process's own command line, not these.
    StartProcess(1, none, "V-TEST");
    Say("count=%u\n", static_cast<unsigned>(ParamCount()));
    for (std::size_t n = 1; n <= ParamCount(); ++n)
      std::printf("param=%.*s\n", static_cast<int>(ParamStr(n).size()), ParamStr(n).data());
    std::fflush(stdout);
    Halt(0);
  }
  if (mode == "end") {
    StartPreview();
    SetExitProcedure(FirstProcedure);
    RunError(150);
  }
  if (mode == "report") {
    // Drive C is the folder given; a delete there failed.
    const char* folder = std::getenv("SWEEPO_PROCESS_FOLDER");
    if (folder == nullptr || MapDrive('C', folder) != 0) Halt(92);
    NoteDriveWalked(3);
    DosErrorFor(ERROR_ACCESS_DENIED, HostOperation::File);
    CheckPath(5, "C:\\OLD\\MY\x01.BAK");
    Halt(93);
  }
  if (mode == "caller") {
    bool caller = CallerCheck();
    Say("caller=%u\n", caller ? 1 : 0);
    Halt(0);
  }
  PathText path;
  if (ReadProgramPath(path) != 0) Halt(90);
  if (mode == "start") {
    StartProcess(1, none, "V-TEST");
    Halt(0);
  }
  if (mode == "rename") Halt(RenameProgramFile(path, ProperProgramName()));
  if (mode == "store") {
    uint8_t marker[MarkerSize];
    MakeMarker(marker);
    uint64_t offsets[2];
    std::size_t count = 0;
    uint16_t status = FindInProgramFile(path, marker, MarkerSize, offsets, 2, count);
    if (status != 0) Halt(status);
    Say("found=%u\n", static_cast<unsigned>(count));
    if (count != 1) Halt(91);
    uint8_t block[BlockSize];
    for (std::size_t i = 0; i < BlockSize; ++i) block[i] = static_cast<uint8_t>(0x80 + i % 100);
    Say("writable=%u\n", ProgramFileWritable(path) ? 1 : 0);
    // Also where it is not writable: the store must refuse it itself.
    uint8_t found[BlockSize];
    status = ReadProgramFileAt(path, offsets[0] + MarkerSize, found, BlockSize);
    if (status != 0) Halt(status);
    status = PatchProgramFile(path, offsets[0] + MarkerSize, found, block, BlockSize);
    Say("patch=%u\n", status);
    if (status == 0) status = SetProgramFileTime(path, DriverStamp);
    Halt(status);
  }
  Halt(99);
}

// Runs the driver when this process was started as one.
int DriverMode = [] {
  char mode[32];
  DWORD length = ::GetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", mode, sizeof mode);
  if (length == 0 || length >= sizeof mode) return 0;
  ::SetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", nullptr);
  // The standard streams as the program has them: "\n" written as it is.
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  // Keeps the block in the file.
  if (DriverBlock[0] != 'S') std::abort();
  Drive(mode);
}();

std::string ThisProgram() {
  wchar_t self[MAX_PATH + 1];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  return Utf8(std::wstring(self, length));
}

// Runs the driver `program` in `mode` with the command line tail `arguments`.
ProgramResult RunDriver(const std::string& program, const std::string& mode, const std::string& arguments,
                        const std::string& directory) {
  ::SetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", mode.c_str());
  ProgramResult result = RunProgram(program, arguments, directory);
  ::SetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", nullptr);
  return result;
}

// A copy of this program as `name` in `tree`.
std::string CopyDriver(const ScratchTree& tree, const std::string& name) {
  std::string copy = tree.Path(name);
  EXPECT_TRUE(::CopyFileW(Wide(ThisProgram()).c_str(), Wide(copy).c_str(), TRUE)) << copy;
  return copy;
}

std::vector<std::string> Names(const ScratchTree& tree) { return NamesIn(tree.Root); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WindowsProcess, HostOptionsAndParametersComeFromTheCommandLineAsUtf8) {
  ScratchTree tree;
  std::string driver = CopyDriver(tree, "driver.exe");
  MakeFile(tree.Path("notes.txt"));
  struct Case {
    std::string arguments;
    DWORD exitCode;
    std::vector<std::string> output;
    std::vector<std::string> errors;
  } cases[] = {
      {"--version", 0, {"SWEEPO V-TEST"}, {}},
      {"--help", 0, {"--drive X=DIR", "%USERPROFILE%", "Ctrl-Break"}, {}},
      {"--version --bogus", 2, {}, {"--bogus"}},
      {"C:\\Users\\ann", 2, {}, {"\"C:\\Users\\ann\" is a host path", "--drive C=FOLDER C:"}},
      {"notes.txt", 2, {}, {"is a host path"}},
      {"/Users/ann", 2, {}, {"is a host path"}},
      {"word", 2, {}, {"is no drive, switch or \"?\""}},
      {"--list \"" + tree.Path("missing\\gone.txt") + "\"", 2, {}, {"its directory does not exist"}},
      {"--list \"" + tree.Root + "\\\\\"", 2, {}, {"not a file name"}},
      // Letters no ANSI code page holds reach the parameters whole.
      {"\"/P:C:\\\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xD0\x96.log\"", 0,
       {"count=2", "param=/P:C:\\\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "param=\xD0\x96.log"}, {}},
      {"-n -- \"C: /H\" D:", 0, {"count=3", "param=C:", "param=/H", "param=D:"},
       {"nothing was deleted"}},
  };
  for (const Case& c : cases) {
    ProgramResult result = RunDriver(driver, "options", c.arguments, tree.Root);
    EXPECT_EQ(result.ExitCode, c.exitCode) << c.arguments << "\n" << result.Errors;
    for (const std::string& part : c.output)
      EXPECT_TRUE(Contains(result.Output, part)) << c.arguments << ": " << part << "\n" << result.Output;
    for (const std::string& part : c.errors)
      EXPECT_TRUE(Contains(result.Errors, part)) << c.arguments << ": " << part << "\n" << result.Errors;
    // A refusal writes nothing but its line on standard error.
    if (c.exitCode == 2) {
      EXPECT_EQ(result.Output, "") << c.arguments;
    }
  }
}

TEST(WindowsProcess, EndRunsTheProceduresThenTheReportThenExitsWithTheLastCode) {
  ScratchTree tree;
  ProgramResult result = RunDriver(ThisProgram(), "end", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 7u);
  EXPECT_EQ(result.Output, "first 150 FFFF\nsecond 150\n");
  EXPECT_EQ(result.Errors, "sweepo: preview (--dry-run): nothing was deleted\n");
}

TEST(WindowsProcess, ReportNamesDrivesAndTheFailedFileAsWindowsNamesThem) {
  ScratchTree tree;
  ::SetEnvironmentVariableW(L"SWEEPO_PROCESS_FOLDER", Wide(tree.Root).c_str());
  ProgramResult result = RunDriver(ThisProgram(), "report", "", tree.Root);
  ::SetEnvironmentVariableW(L"SWEEPO_PROCESS_FOLDER", nullptr);
  EXPECT_EQ(result.ExitCode, 5u);
  std::string reason = HostReason(ERROR_ACCESS_DENIED);
  EXPECT_EQ(result.Errors, "sweepo: C: = " + tree.Root + "\n" + "sweepo: error 5 on C:\\OLD\\MY?.BAK = " + tree.Root +
                               "\\OLD\\MY?.BAK: " + reason + "\n");
}

TEST(WindowsProcess, NoCallerUnderRedirectedStreams) {
  ScratchTree tree;
  ProgramResult result = RunDriver(ThisProgram(), "caller", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 0u);
  EXPECT_EQ(result.Output, "caller=0\n");
}

// Runs `commandLine` with this process's console as its standard input and
// its standard output into a file; what it wrote.
std::string RunOnThisConsole(const std::wstring& commandLine, const ScratchTree& tree) {
  std::string outputPath = tree.Path("console.out");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = ::CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = out;
  PROCESS_INFORMATION process{};
  std::wstring line = commandLine;
  std::wstring folder = Wide(tree.Root);
  BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start,
                                  &process);
  ::CloseHandle(out);
  EXPECT_TRUE(started) << Utf8(commandLine) << " (error " << ::GetLastError() << ")";
  if (started) {
    ::WaitForSingleObject(process.hProcess, 60000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  std::string output = ReadWholeFile(outputPath);
  ::DeleteFileW(Wide(outputPath).c_str());
  return output;
}

// Who started the program on a console: a command interpreter sharing the
// console keeps its window and needs no wait; another program that started
// it does, as on DOS; a host's shell under wine, outside the system's
// processes, keeps its terminal.
TEST(WindowsProcess, CallerWaitsForAnotherProgramButNotForAPromptOrTheHostsShell) {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode))
    GTEST_SKIP() << "standard input is no console (run through tests/windows/in_terminal.sh)";
  // Under wine this test program was started by the host's shell.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    EXPECT_FALSE(CallerCheck());
  }
  ScratchTree tree;
  ::SetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", "caller");
  std::wstring driver = L"\"" + Wide(ThisProgram()) + L"\"";
  std::string byProgram = RunOnThisConsole(driver, tree);
  wchar_t system[MAX_PATH + 1];
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  std::wstring interpreter = std::wstring(system, length) + L"\\cmd.exe";
  std::string byPrompt = RunOnThisConsole(L"\"" + interpreter + L"\" /c \"" + driver + L"\"", tree);
  ::SetEnvironmentVariableA("SWEEPO_PROCESS_DRIVER", nullptr);
  EXPECT_EQ(byProgram, "caller=1\n");
  EXPECT_EQ(byPrompt, "caller=0\n");
}

TEST(WindowsProcess, RenameGivesTheRunningProgramItsNameButNeverReplacesAFile) {
  ScratchTree tree;
  std::string driver = CopyDriver(tree, "other.exe");
  std::string bytes = ReadWholeFile(driver);
  ProgramResult result = RunDriver(driver, "rename", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 0u) << result.Errors;
  EXPECT_EQ(Names(tree), std::vector<std::string>{"SWEEPO.EXE"});
  EXPECT_EQ(ReadWholeFile(tree.Path("SWEEPO.EXE")), bytes);

  ScratchTree taken;
  driver = CopyDriver(taken, "other.exe");
  MakeFile(taken.Path("SWEEPO.EXE"), "someone else's");
  result = RunDriver(driver, "rename", "", taken.Root);
  EXPECT_NE(result.ExitCode, 0u);
  EXPECT_EQ(ReadWholeFile(taken.Path("SWEEPO.EXE")), "someone else's");
  EXPECT_EQ(ReadWholeFile(driver), bytes);
}

TEST(WindowsProcess, StoreReplacesTheRunningProgramByACompleteCopy) {
  ScratchTree tree;
  std::string driver = CopyDriver(tree, "SWEEPO.EXE");
  ::SetFileAttributesW(Wide(driver).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  std::string before = ReadWholeFile(driver);
  ProgramResult result = RunDriver(driver, "store", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 0u) << result.Output << result.Errors;
  EXPECT_TRUE(Contains(result.Output, "found=1\nwritable=1\npatch=0\n")) << result.Output;

  // The same length, the 204 bytes behind the marker changed, nothing else.
  std::string after = ReadWholeFile(driver);
  ASSERT_EQ(after.size(), before.size());
  uint8_t marker[MarkerSize];
  MakeMarker(marker);
  std::size_t at = before.find(std::string(reinterpret_cast<char*>(marker), MarkerSize));
  ASSERT_NE(at, std::string::npos);
  std::string expected = before;
  for (std::size_t i = 0; i < BlockSize; ++i) expected[at + MarkerSize + i] = static_cast<char>(0x80 + i % 100);
  EXPECT_TRUE(after == expected) << "the file differs elsewhere";
  // Hidden and system are gone; the stamp is the one given, in local time.
  EXPECT_EQ(::GetFileAttributesW(Wide(driver).c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(LocalWriteTime(driver), "2023-11-09 13:14:16");

  // No copy is left; the file moved aside goes at the latest with the next
  // start, and the stored program runs.
  for (const std::string& name : Names(tree))
    EXPECT_TRUE(name == "SWEEPO.EXE" || name.rfind(".sweepo-aside-", 0) == 0) << name;
  result = RunDriver(driver, "start", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 0u) << result.Errors;
  EXPECT_EQ(Names(tree), std::vector<std::string>{"SWEEPO.EXE"});
}

TEST(WindowsProcess, FailedStoreOfAReadOnlyProgramLeavesItUntouched) {
  ScratchTree tree;
  std::string driver = CopyDriver(tree, "SWEEPO.EXE");
  ASSERT_TRUE(::SetFileAttributesW(Wide(driver).c_str(), FILE_ATTRIBUTE_READONLY));
  std::string before = ReadWholeFile(driver);
  ProgramResult result = RunDriver(driver, "store", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 5u) << result.Output << result.Errors;
  EXPECT_TRUE(Contains(result.Output, "writable=0\npatch=5\n")) << result.Output;
  EXPECT_TRUE(ReadWholeFile(driver) == before);
  EXPECT_NE(::GetFileAttributesW(Wide(driver).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Names(tree), std::vector<std::string>{"SWEEPO.EXE"});
}

TEST(WindowsProcess, StartRemovesWhatAStoreOfAnEndedProcessLeft) {
  ScratchTree tree;
  std::string driver = CopyDriver(tree, "SWEEPO.EXE");
  // No process has an odd id; this test's process is alive.
  MakeFile(tree.Path(".sweepo-store-4294967293-0"), "killed store's copy");
  MakeFile(tree.Path(".sweepo-aside-4294967293-1"), "an ended program");
  std::string alive = ".sweepo-store-" + std::to_string(::GetCurrentProcessId()) + "-0";
  MakeFile(tree.Path(alive), "a store in progress");
  MakeFile(tree.Path(".sweepo-stored.txt"), "a file of the user's");
  ProgramResult result = RunDriver(driver, "start", "", tree.Root);
  EXPECT_EQ(result.ExitCode, 0u) << result.Errors;
  std::vector<std::string> names = Names(tree);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{alive, ".sweepo-stored.txt", "SWEEPO.EXE"}));
}

}  // namespace
