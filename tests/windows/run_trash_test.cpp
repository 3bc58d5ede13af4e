// --trash of the Windows program under wine, whose Recycle Bin is the
// freedesktop home trash: where its folders exist the file goes there;
// where they do not (the shell would delete for good) the file is kept and
// the run fails; a name the trash holds already is refused the same way.
#include <gtest/gtest.h>

#include <string>

#include "windows_support.h"

namespace {

// The host's path of a Windows path, under wine; "" elsewhere.
std::string UnixPath(const std::string& path) {
  using ToUnix = char* (*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return "";
  char* unix = toUnix(Wide(path).c_str());
  if (unix == nullptr) return "";
  std::string text = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return text;
}

// XDG_DATA_HOME of the runs, set for the test's span.
struct DataHome {
  explicit DataHome(const std::string& unixPath) { ::SetEnvironmentVariableA("XDG_DATA_HOME", unixPath.c_str()); }
  ~DataHome() { ::SetEnvironmentVariableA("XDG_DATA_HOME", nullptr); }
};

}  // namespace

TEST(WindowsTrash, RecycledOnlyWhereTheBinTakesTheFile) {
  ScratchTree tree;
  ScratchTree home;
  std::string data = UnixPath(home.Root);
  if (data.empty()) GTEST_SKIP() << "not under wine: the Recycle Bin of Windows itself is not tested here";
  DataHome set(data);
  MakeFile(tree.Path("draft.bak"), "first draft\r\n");

  // No trash folders yet: wine's shell would delete for good.
  ProgramResult refused = RunSweepo(tree.Root, "--trash C:");
  EXPECT_EQ(refused.ExitCode, 5u) << refused.Errors;
  EXPECT_EQ(ReadWholeFile(tree.Path("draft.bak")), "first draft\r\n");
  EXPECT_NE(refused.Errors.find("draft.bak"), std::string::npos) << refused.Errors;
  EXPECT_NE(refused.Errors.find("no files and info folders"), std::string::npos) << refused.Errors;

  MakeFolder(home.Path("Trash\\files"));
  MakeFolder(home.Path("Trash\\info"));
  ProgramResult moved = RunSweepo(tree.Root, "--trash C:");
  EXPECT_EQ(moved.ExitCode, 0u) << moved.Errors;
  EXPECT_FALSE(Exists(tree.Path("draft.bak")));
  EXPECT_EQ(ReadWholeFile(home.Path("Trash\\files\\draft.bak")), "first draft\r\n");
  std::string info = ReadWholeFile(home.Path("Trash\\info\\draft.bak.trashinfo"));
  EXPECT_NE(info.find("Path=" + UnixPath(tree.Root) + "/draft.bak"), std::string::npos) << info;
  EXPECT_NE(moved.Errors.find("1 file moved to the Recycle Bin"), std::string::npos) << moved.Errors;

  // The same name again: wine's shell would lose it.
  MakeFile(tree.Path("draft.bak"), "second draft\r\n");
  ProgramResult clash = RunSweepo(tree.Root, "--trash C:");
  EXPECT_EQ(clash.ExitCode, 5u) << clash.Errors;
  EXPECT_EQ(ReadWholeFile(tree.Path("draft.bak")), "second draft\r\n");
  EXPECT_EQ(ReadWholeFile(home.Path("Trash\\files\\draft.bak")), "first draft\r\n");

  // The preview moves nothing.
  ProgramResult preview = RunSweepo(tree.Root, "-n --trash C:");
  EXPECT_EQ(preview.ExitCode, 0u) << preview.Errors;
  EXPECT_TRUE(Exists(tree.Path("draft.bak")));
  EXPECT_NE(preview.Errors.find("1 file would be"), std::string::npos) << preview.Errors;
}
