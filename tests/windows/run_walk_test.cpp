// The Windows program as its users run it: sweepo.exe on a real tree in the
// temporary folder, with its exit code, the files left, the log and the
// final screen checked. The tree is always drive C, mapped with --drive, and
// every run starts in it: a letter that is not mapped is a real drive.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/expected_texts.h"
#include "windows_support.h"

namespace {

// attrib, as a user sets attributes (the test's own tree only); one flag a
// call, since wine's attrib takes only the last of several.
void Attrib(const std::string& flags, const std::string& path) {
  wchar_t system[MAX_PATH + 1];
  ::GetSystemDirectoryW(system, MAX_PATH + 1);
  std::istringstream each(flags);
  for (std::string flag; each >> flag;) {
    ProgramResult r = RunProgram(Utf8(system) + "\\attrib.exe", flag + " \"" + path + "\"", "");
    ASSERT_EQ(r.ExitCode, 0u) << "attrib " << flag << " " << path << ": " << r.Output << r.Errors;
  }
  DWORD attributes = ::GetFileAttributesW(Wide("\\\\?\\" + path).c_str());
  if (flags.find("+h") != std::string::npos) {
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << path;
  }
  if (flags.find("+r") != std::string::npos) {
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << path;
  }
  if (flags.find("+s") != std::string::npos) {
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_SYSTEM) << path;
  }
}

bool ScreenHas(const ProgramResult& r, const std::string& text) { return r.Output.find(text) != std::string::npos; }

}  // namespace

TEST(WindowsRun, VersionAndHelpNeedNoDrive) {
  ScratchTree tree;
  ProgramResult version = RunSweepo(tree.Root, "--version");
  EXPECT_EQ(version.ExitCode, 0u) << version.Errors;
  EXPECT_NE(version.Output.find("SWEEPO V06.5E"), std::string::npos) << version.Output;
  ProgramResult help = RunSweepo(tree.Root, "--help");
  EXPECT_EQ(help.ExitCode, 0u);
  EXPECT_NE(help.Output.find("--drive"), std::string::npos) << help.Output;
  ProgramResult bad = RunSweepo(tree.Root, "--bogus C:");
  EXPECT_EQ(bad.ExitCode, 2u);
  EXPECT_NE(bad.Errors.find("--bogus"), std::string::npos) << bad.Errors;
}

// Which files a walk takes, by their attributes and the switches.
TEST(WindowsRun, AttributesDecideAsTheSwitchesSay) {
  struct Case {
    const char* switches;
    bool hiddenGoes, readOnlyGoes;
  } cases[] = {
      {"", false, false},
      {"/H", true, false},
      {"/R", false, true},
      {"/H/R", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    ScratchTree tree;
    MakeFile(tree.Path("PLAIN.BAK"));
    MakeFile(tree.Path("HIDDEN.BAK"));
    MakeFile(tree.Path("READONLY.BAK"));
    MakeFile(tree.Path("SYSTEM.BAK"));
    MakeFile(tree.Path("BOTH.BAK"));
    MakeFile(tree.Path("sub\\deep\\old.~01"));
    MakeFile(tree.Path("sub\\deep\\hidden.sik"));
    MakeFile(tree.Path("KEEP.TXT"));
    MakeFile(tree.Path("IMPORTANT.BAKERY"));
    Attrib("+h", tree.Path("HIDDEN.BAK"));
    Attrib("+r", tree.Path("READONLY.BAK"));
    Attrib("+s", tree.Path("SYSTEM.BAK"));
    Attrib("+h +r", tree.Path("BOTH.BAK"));
    Attrib("+h", tree.Path("sub\\deep\\hidden.sik"));
    ProgramResult r = RunSweepo(tree.Root, std::string(c.switches) + " C:");
    EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
    EXPECT_TRUE(ScreenHas(r, "  Ready.  ")) << r.Output;
    EXPECT_FALSE(Exists(tree.Path("PLAIN.BAK")));
    // The system bit has no rule of its own.
    EXPECT_FALSE(Exists(tree.Path("SYSTEM.BAK")));
    EXPECT_FALSE(Exists(tree.Path("sub\\deep\\old.~01")));
    EXPECT_EQ(!Exists(tree.Path("HIDDEN.BAK")), c.hiddenGoes);
    EXPECT_EQ(!Exists(tree.Path("sub\\deep\\hidden.sik")), c.hiddenGoes);
    EXPECT_EQ(!Exists(tree.Path("READONLY.BAK")), c.readOnlyGoes);
    EXPECT_EQ(!Exists(tree.Path("BOTH.BAK")), c.hiddenGoes && c.readOnlyGoes);
    EXPECT_TRUE(Exists(tree.Path("KEEP.TXT")));
    EXPECT_TRUE(Exists(tree.Path("IMPORTANT.BAKERY")));
    // A file the walk refused keeps its attributes.
    if (!c.readOnlyGoes) {
      EXPECT_TRUE(::GetFileAttributesW(Wide(tree.Path("READONLY.BAK")).c_str()) & FILE_ATTRIBUTE_READONLY);
    }
  }
}

TEST(WindowsRun, LogIsWrittenWithCarriageReturnsAndNamesWhatWentAndWhatStayed) {
  ScratchTree tree;
  MakeFile(tree.Path("A.BAK"), "12345");
  MakeFile(tree.Path("Docs\\Report.bak"), "123");
  MakeFile(tree.Path("Docs\\Keep.doc"));
  MakeFile(tree.Path("Docs\\empty.dat"), "");
  ProgramResult r = RunSweepo(tree.Root, "/N C: /P:C:\\SWEEPO.LOG");
  ASSERT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_FALSE(Exists(tree.Path("A.BAK")));
  EXPECT_FALSE(Exists(tree.Path("Docs\\Report.bak")));
  EXPECT_FALSE(Exists(tree.Path("Docs\\empty.dat")));
  EXPECT_TRUE(Exists(tree.Path("Docs\\Keep.doc")));
  std::string log = ReadWholeFile(tree.Path("SWEEPO.LOG"));
  ASSERT_FALSE(log.empty());
  // Every line ends with CR LF, none with a bare LF.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && log[i - 1] == '\r') << "bare line feed at " << i << " of\n" << log;
    }
  }
  EXPECT_GT(lines, 5u) << log;
  EXPECT_NE(log.find("C:\\Docs\\"), std::string::npos) << log;
  EXPECT_NE(log.find("Report.bak"), std::string::npos) << log;
  EXPECT_NE(log.find("Keep.doc"), std::string::npos) << log;
  // The open log is never taken, also not by the zero-length rule.
  EXPECT_TRUE(Exists(tree.Path("SWEEPO.LOG")));
  // The report names the drive walked and its host folder.
  EXPECT_NE(r.Errors.find("C: = "), std::string::npos) << r.Errors;
}

TEST(WindowsRun, PreviewDeletesNothing) {
  ScratchTree tree;
  MakeFile(tree.Path("A.BAK"));
  MakeFile(tree.Path("R.BAK"), "x", FILE_ATTRIBUTE_READONLY);
  ProgramResult r = RunSweepo(tree.Root, "--dry-run /R C:");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_TRUE(Exists(tree.Path("A.BAK")));
  EXPECT_TRUE(Exists(tree.Path("R.BAK")));
  EXPECT_TRUE(::GetFileAttributesW(Wide(tree.Path("R.BAK")).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(ScreenHas(r, golden::FilesRow(2, golden::RunKind::Preview))) << r.Output;
}

TEST(WindowsRun, AnswersOnStandardInputReachThePrompts) {
  ScratchTree tree;
  MakeFile(tree.Path("A.BAK"));
  MakeFile(tree.Path("B.BAK"));
  // One answer a line, in the order the search returns the files.
  ProgramResult r = RunSweepo(tree.Root, "/Q C:", "n\nn\n");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_TRUE(Exists(tree.Path("A.BAK")));
  EXPECT_TRUE(Exists(tree.Path("B.BAK")));
  ProgramResult yes = RunSweepo(tree.Root, "/Q C:", "y\ny\n");
  EXPECT_EQ(yes.ExitCode, 0u) << yes.Output << yes.Errors;
  EXPECT_FALSE(Exists(tree.Path("A.BAK")));
  EXPECT_FALSE(Exists(tree.Path("B.BAK")));
}

// What Windows names in its own way: reserved device names and names that
// end in a dot are files like any other, and a path longer than the short
// form's 260 characters is walked, never cut.
TEST(WindowsRun, ReservedNamesAndLongPathsAreFilesLikeAnyOther) {
  ScratchTree tree;
  MakeFile(tree.Path("NUL.bak"));
  MakeFile(tree.Path("com1.BAK"));
  MakeFile(tree.Path("CON"));
  MakeFile(tree.Path("keep.txt."));
  std::string deep = "";
  for (int i = 0; i < 12; ++i) deep += "a folder with a long name " + std::to_string(i) + "\\";
  ASSERT_GT(tree.Path(deep).size(), 300u);
  MakeFile(tree.Path(deep + "deep.bak"));
  MakeFile(tree.Path(deep + "deep.txt"));
  ProgramResult r = RunSweepo(tree.Root, "C: /P:C:\\SWEEPO.LOG");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_FALSE(Exists(tree.Path("NUL.bak")));
  EXPECT_FALSE(Exists(tree.Path("com1.BAK")));
  EXPECT_TRUE(Exists(tree.Path("CON")));
  EXPECT_TRUE(Exists(tree.Path("keep.txt.")));
  EXPECT_FALSE(Exists(tree.Path(deep + "deep.bak")));
  EXPECT_TRUE(Exists(tree.Path(deep + "deep.txt")));
  std::string log = ReadWholeFile(tree.Path("SWEEPO.LOG"));
  EXPECT_NE(log.find("a folder with a long name 11\\"), std::string::npos) << log;
}

// A file that another program holds open without sharing its delete ends
// the run as a failed delete does: its code, the report naming the file,
// and the file and its attributes as they were.
TEST(WindowsRun, LockedFileEndsTheRunWithItsCodeAndStays) {
  ScratchTree tree;
  MakeFile(tree.Path("LOCKED.BAK"), "x", FILE_ATTRIBUTE_READONLY);
  HANDLE held = ::CreateFileW(Wide("\\\\?\\" + tree.Path("LOCKED.BAK")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ProgramResult r = RunSweepo(tree.Root, "/R C:");
  ::CloseHandle(held);
  EXPECT_EQ(r.ExitCode, 32u) << r.Output << r.Errors;
  EXPECT_NE(r.Errors.find("LOCKED.BAK"), std::string::npos) << r.Errors;
  EXPECT_FALSE(ScreenHas(r, "  Ready.  ")) << r.Output;
  EXPECT_TRUE(Exists(tree.Path("LOCKED.BAK")));
  EXPECT_TRUE(::GetFileAttributesW(Wide(tree.Path("LOCKED.BAK")).c_str()) & FILE_ATTRIBUTE_READONLY);
  // Once it is let go, the next run takes it.
  ProgramResult again = RunSweepo(tree.Root, "/R C:");
  EXPECT_EQ(again.ExitCode, 0u) << again.Output << again.Errors;
  EXPECT_FALSE(Exists(tree.Path("LOCKED.BAK")));
}

// With --keep-going the file held by another program is kept and named,
// its log line says so, the files around it are deleted, and the run ends
// in order with 5. Its attributes are put back as they were.
TEST(WindowsRun, LockedFileIsKeptUnderKeepGoing) {
  ScratchTree tree;
  MakeFile(tree.Path("A.BAK"), "a");
  MakeFile(tree.Path("LOCKED.BAK"), "x", FILE_ATTRIBUTE_READONLY);
  MakeFolder(tree.Path("SUB"));
  MakeFile(tree.Path("SUB\\Z.BAK"), "z");
  HANDLE held = ::CreateFileW(Wide("\\\\?\\" + tree.Path("LOCKED.BAK")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ProgramResult r = RunSweepo(tree.Root, "--keep-going /R C: /P:C:\\RUN.LOG");
  ::CloseHandle(held);
  EXPECT_EQ(r.ExitCode, 5u) << r.Output << r.Errors;
  EXPECT_TRUE(ScreenHas(r, "  Ready.  ")) << r.Output;
  EXPECT_TRUE(ScreenHas(r, golden::FilesRow(2))) << r.Output;
  EXPECT_NE(r.Errors.find("sweepo: not deleted: C:\\LOCKED.BAK = "), std::string::npos) << r.Errors;
  EXPECT_NE(r.Errors.find("sweepo: --keep-going: 1 file(s) not deleted"), std::string::npos) << r.Errors;
  EXPECT_TRUE(Exists(tree.Path("LOCKED.BAK")));
  EXPECT_TRUE(::GetFileAttributesW(Wide(tree.Path("LOCKED.BAK")).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(Exists(tree.Path("A.BAK")));
  EXPECT_FALSE(Exists(tree.Path("SUB\\Z.BAK")));
  std::string log = ReadWholeFile(tree.Path("RUN.LOG"));
  EXPECT_NE(log.find(golden::LogFileLine("LOCKED.BAK", 1, golden::Remark::InUse)), std::string::npos) << log;
}

// A letter that is no drive of the host (wine gives C: and Z: only): as the
// first drive it ends the run with 15 before anything is drawn or walked;
// as a later one it is skipped. Each is named on standard error.
TEST(WindowsRun, DriveThatNamesNoDrive) {
  ScratchTree tree;
  MakeFile(tree.Path("A.BAK"));
  ProgramResult first = RunSweepo(tree.Root, "-n Q:");
  EXPECT_EQ(first.ExitCode, 15u) << first.Output << first.Errors;
  EXPECT_EQ(first.Output, "");
  EXPECT_EQ(first.Errors, "sweepo: Q: names no drive (none, or no medium); map a directory to it: --drive Q=DIR\n");

  ProgramResult later = RunSweepo(tree.Root, "QC:");
  EXPECT_EQ(later.ExitCode, 0u) << later.Output << later.Errors;
  EXPECT_FALSE(Exists(tree.Path("A.BAK")));
  EXPECT_NE(later.Errors.find("sweepo: Q: skipped: no drive (none, or no medium); map a directory to it: --drive Q=DIR\n"),
            std::string::npos)
      << later.Errors;
}

TEST(WindowsRun, FinalScreenToAPipeWithoutAReaderIsAFailedWrite) {
  ScratchTree tree;
  MakeFile(tree.Path("old.bak"), "x");
  std::string errors = tree.Path("err.txt");  // not a file the run deletes
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, &inherit, 0));
  ::CloseHandle(reader);
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE err = ::CreateFileW(Wide(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = writer;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + Wide(SweepoProgram()) + L"\" --drive \"C=" + Wide(tree.Root) + L"\"";
  std::wstring folder = Wide(tree.Root);
  BOOL started =
      ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start, &process);
  ::CloseHandle(in);
  ::CloseHandle(writer);
  ::CloseHandle(err);
  ASSERT_TRUE(started) << ::GetLastError();
  // An end that loops on the failed stream never comes.
  bool ended = ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended) ::TerminateProcess(process.hProcess, 0xDEAD);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::string said = ReadWholeFile(errors);
  ::DeleteFileW(Wide(errors).c_str());
  ASSERT_TRUE(ended) << "the run did not end";
  EXPECT_EQ(code, 101u) << said;
  EXPECT_NE(said.find("sweepo: error 101 on standard output: "), std::string::npos) << said;
  EXPECT_FALSE(Exists(tree.Path("old.bak"))) << "the run itself went to its end";
}

// --skip leaves every folder of that name alone, its name compared without
// case as this host compares names; a path is refused.
TEST(WindowsRun, SkippedFoldersAreLeftAloneWhateverTheirCase) {
  ScratchTree tree;
  MakeFile(tree.Path("TOP.BAK"));
  MakeFile(tree.Path(".git\\CONFIG.BAK"));
  MakeFile(tree.Path("src\\Node_Modules\\dep\\X.BAK"));
  MakeFile(tree.Path("src\\keep\\Y.BAK"));
  ProgramResult r = RunSweepo(tree.Root, "--skip .GIT --skip node_modules C:");
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_FALSE(Exists(tree.Path("TOP.BAK")));
  EXPECT_FALSE(Exists(tree.Path("src\\keep\\Y.BAK")));
  EXPECT_TRUE(Exists(tree.Path(".git\\CONFIG.BAK")));
  EXPECT_TRUE(Exists(tree.Path("src\\Node_Modules\\dep\\X.BAK")));
  for (const char* path : {"--skip src\\keep C:", "--skip src/keep C:"}) {
    ProgramResult refused = RunSweepo(tree.Root, path);
    EXPECT_EQ(refused.ExitCode, 2u) << path;
    EXPECT_NE(refused.Errors.find("is a path"), std::string::npos) << refused.Errors;
  }
}
