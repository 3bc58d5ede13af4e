// The process services' rules on Windows, in this process: which parameters
// are refused, the program file's proper name, and the program file's
// services on a file that is not running.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_host.h"
#include "windows_support.h"

namespace {

// Makes `folder` the working directory while the record lives.
struct InFolder {
  explicit InFolder(const std::string& folder) {
    ::GetCurrentDirectoryW(MAX_PATH + 1, before);
    EXPECT_TRUE(::SetCurrentDirectoryW(Wide(folder).c_str())) << folder;
  }
  ~InFolder() { ::SetCurrentDirectoryW(before); }
  wchar_t before[MAX_PATH + 1];
};

bool Accepted(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  static char name[] = "sweepo";
  argv.push_back(name);
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return ParametersAccepted(static_cast<int>(argv.size() - 1), argv.data(), 1);
}

TEST(WindowsParameters, HostPathsInWindowsFormsAreRefusedAndTheProgramsDrivesAreNot) {
  ScratchTree tree;
  MakeFile(tree.Path("notes.txt"));
  MakeFolder(tree.Path("Old Stuff"));
  InFolder here(tree.Root);
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
  } cases[] = {
      // The program's own parameters.
      {{"C:"}, true},  // also a name Windows resolves (drive C's directory)
      {{"C:\\"}, true},
      {{"CDE:"}, true},
      {{"c:/h"}, true},
      {{"/H/R", "/D:7", "/QCD:"}, true},
      {{"?"}, true},
      {{"/P:C:\\LOGS\\SWEEPO.LOG"}, true},
      {{"/P:C:\\My Logs\\run.log"}, true},  // behind /P: everything is the log's path
      {{"C: /H"}, true},                      // one argument, two parameters
      // Host paths in Windows's forms.
      {{"C:\\Users\\ann"}, false},
      {{"D:\\"}, true},
      {{"C:work"}, false},
      {{".\\x"}, false},
      {{"..\\x"}, false},
      {{"."}, false},
      {{".."}, false},
      {{"\\Users"}, false},
      {{"\\\\server\\share"}, false},
      {{"~\\x"}, false},
      // The "/"-forms as on POSIX.
      {{"/Users/ann"}, false},
      {{"/home"}, false},
      {{"/Z"}, false},
      // Names of the working directory, in any case, and a folder with a blank.
      {{"notes.txt"}, false},
      {{"NOTES.TXT"}, false},
      {{"Old Stuff"}, false},
      // Words and globs that cmd.exe leaves as typed.
      {{"*.BAK"}, false},
      {{"NUL"}, false},
      {{"-r"}, false},
      {{""}, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(Accepted(c.arguments), c.accepted) << shown;
  }
}

TEST(WindowsProgramFile, ProperNameIsSweepoExeInAnyCase) {
  struct Case {
    const char* path;
    std::size_t nameStart;
    bool proper;
  } cases[] = {
      {"C:\\Tools\\SWEEPO.EXE", 9, true},
      {"C:\\Tools\\sweepo.exe", 9, true},
      {"\\\\server\\share\\Sweepo.Exe", 15, true},
      {"C:/Tools/SWEEPO.EXE", 9, true},
      {"C:SWEEPO.EXE", 2, true},
      {"C:\\Tools\\sweepo", 9, false},
      {"C:\\Tools\\SWEEPO1.EXE", 9, false},
      {"C:\\SWEEPO.EXE\\other.exe", 14, false},
  };
  EXPECT_EQ(ProperProgramName(), "SWEEPO.EXE");
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramNameStart(c.path), c.nameStart) << c.path;
    EXPECT_EQ(HasProperProgramName(c.path), c.proper) << c.path;
  }
}

TEST(WindowsProgramFile, PathIsTheModulesFileAndItsDriveNoRamDisk) {
  PathText path;
  ASSERT_EQ(ReadProgramPath(path), 0);
  wchar_t module[MAX_PATH + 1];
  DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
  EXPECT_EQ(std::string(path.view()), Utf8(std::wstring(module, length)));
  EXPECT_FALSE(HasProperProgramName(path));
  uint8_t sector[512];
  std::memset(sector, 0xAA, sizeof sector);
  ReadBootSector(2, sector);
  EXPECT_EQ(sector[16], 2);  // the prefix's drives are no RAM disks
  EXPECT_EQ(sector[0], 0);
}

std::string Bytes(std::size_t size, char fill) { return std::string(size, fill); }

TEST(WindowsProgramFile, FindReadAndPatchACopyOfAFile) {
  ScratchTree tree;
  std::string file = tree.Path("copy.exe");
  // A pattern across the first 64 KiB boundary, and one more behind it.
  std::string pattern = "\0\0\x19SWEEPO-BLOCK";
  pattern.assign("\0\0\x19SWEEPO-BLOCK", 15);
  std::string bytes = Bytes(65536 - 5, 'x') + pattern + Bytes(1000, 'y') + pattern + Bytes(300, 'z');
  MakeFile(file, bytes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  uint64_t offsets[1];
  std::size_t count = 0;
  ASSERT_EQ(FindInProgramFile(file, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(), offsets, 1,
                              count),
            0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(offsets[0], 65536u - 5);

  uint8_t read[4];
  EXPECT_EQ(ReadProgramFileAt(file, offsets[0] + 3, read, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 4), "SWEE");
  EXPECT_EQ(ReadProgramFileAt(file, bytes.size() - 2, read, 4), 100);  // short read

  EXPECT_TRUE(ProgramFileWritable(file));
  const uint8_t patch[6] = {'P', 'A', 'T', 'C', 'H', 0};
  uint8_t found[sizeof patch];
  std::memcpy(found, &bytes[65536 - 3], sizeof found);
  ASSERT_EQ(PatchProgramFile(file, 65536 - 3, found, patch, sizeof patch), 0);
  std::string expected = bytes;
  std::memcpy(&expected[65536 - 3], patch, sizeof patch);
  EXPECT_EQ(ReadWholeFile(file), expected);
  // The archive bit stays, the others go; nothing is left beside the file.
  EXPECT_EQ(::GetFileAttributesW(Wide(file).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(NamesIn(tree.Root), std::vector<std::string>{"copy.exe"});

  // Bytes no longer as expected (the file holds the patch now) and bytes
  // beyond the end are refused, the file untouched.
  EXPECT_EQ(PatchProgramFile(file, 65536 - 3, found, patch, sizeof patch), ProgramFileRefused);
  EXPECT_EQ(PatchProgramFile(file, expected.size() - 2, patch, patch, sizeof patch), 100);
  EXPECT_EQ(ReadWholeFile(file), expected);
}

TEST(WindowsProgramFile, ReadOnlyFileIsNotWritableAndNotPatched) {
  ScratchTree tree;
  std::string file = tree.Path("copy.exe");
  MakeFile(file, Bytes(5000, 'r'), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(ProgramFileWritable(file));
  const uint8_t patch[2] = {1, 2};
  EXPECT_EQ(PatchProgramFile(file, 10, patch, patch, 2), 5);
  EXPECT_EQ(ReadWholeFile(file), Bytes(5000, 'r'));
  EXPECT_NE(::GetFileAttributesW(Wide(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(ProgramFileWritable(tree.Path("missing.exe")));
  EXPECT_FALSE(ProgramFileWritable(tree.Root));
}

TEST(WindowsProgramFile, RenameNeverReplacesAndStampIsTheLocalTimeGiven) {
  ScratchTree tree;
  MakeFile(tree.Path("other.exe"), "program");
  MakeFile(tree.Path("SWEEPO.EXE"), "another");
  EXPECT_NE(RenameProgramFile(tree.Path("other.exe"), "SWEEPO.EXE"), 0);
  EXPECT_EQ(ReadWholeFile(tree.Path("other.exe")), "program");
  EXPECT_EQ(ReadWholeFile(tree.Path("SWEEPO.EXE")), "another");
  EXPECT_EQ(RenameProgramFile(tree.Path("other.exe"), "sub\\SWEEPO.EXE"), 3);
  EXPECT_EQ(RenameProgramFile(tree.Path("other.exe"), "NEW.EXE"), 0);
  EXPECT_EQ(ReadWholeFile(tree.Path("NEW.EXE")), "program");
  EXPECT_FALSE(Exists(tree.Path("other.exe")));

  DateTime when{2024, 5, 6, 7, 8, 10};
  ASSERT_EQ(SetProgramFileTime(tree.Path("NEW.EXE"), PackTime(when)), 0);
  EXPECT_EQ(LocalWriteTime(tree.Path("NEW.EXE")), "2024-05-06 07:08:10");
}

TEST(WindowsRunReport, HostReasonIsOneLineWithoutAStop) {
  for (int error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
    std::string reason = HostReason(error);
    EXPECT_FALSE(reason.empty()) << error;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
  }
  EXPECT_FALSE(std::string(HostReason(0x7FFF0001)).empty());
}

TEST(WindowsRunReport, FullHostPathIsAbsoluteWithBackslashes) {
  ScratchTree tree;
  InFolder here(tree.Root);
  ReportPathText full;
  ASSERT_TRUE(FullHostPath("sub/gone.txt", full));
  EXPECT_EQ(std::string(full.view()), tree.Root + "\\sub\\gone.txt");
}

}  // namespace
