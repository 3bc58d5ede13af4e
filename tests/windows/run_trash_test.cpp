// --trash of the Windows program under wine, whose Recycle Bin is the
// freedesktop home trash that wine's shell finds: XDG_DATA_HOME's, else the
// one below the home that wine gives a Windows program (WINEHOMEDIR; wine
// passes no HOME). Where its folders exist the file goes there, once, and
// trash-cli lists it; where they do not (the shell would delete for good)
// the file is kept and the run fails with a reason that names the fault. A
// trash, and the Recycle Bin's folders, are never walked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "host_shell.h"
#include "windows_support.h"

namespace {

// An environment variable of this process and the runs it starts, set (or
// removed, for nullptr) for the test's span and put back afterwards.
struct EnvironmentSetting {
  std::wstring Name;
  std::wstring Before;
  bool Had;
  EnvironmentSetting(const wchar_t* name, const std::string* value) : Name(name) {
    wchar_t old[32768];
    DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    Had = length > 0 && length < 32768;
    if (Had) Before.assign(old, length);
    ::SetEnvironmentVariableW(name, value != nullptr ? Wide(*value).c_str() : nullptr);
  }
  ~EnvironmentSetting() { ::SetEnvironmentVariableW(Name.c_str(), Had ? Before.c_str() : nullptr); }
};

// A scratch folder below `temporary` (a Windows path ending in a
// backslash), removed with everything in it.
std::unique_ptr<ScratchTree> FolderBelow(const std::string& temporary) {
  EnvironmentSetting tmp(L"TMP", &temporary);
  return std::make_unique<ScratchTree>();
}

// A scratch folder on wine's drive C (the prefix's drive_c), whatever
// TMPDIR says.
std::unique_ptr<ScratchTree> DriveCFolder() { return FolderBelow("C:\\users\\Public\\"); }

// A scratch folder that wine names on drive Z (the host's root): below
// TMPDIR, or /tmp.
std::unique_ptr<ScratchTree> DriveZFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = "Z:" + std::string(tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp") + "/";
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return FolderBelow(folder);
}

// sweepo.exe started from the system below wine, as its user starts it
// there: with HOME set to `unixHome` and no XDG_DATA_HOME, so that wine
// gives it that home (WINEHOMEDIR), with drive C mapped to `tree` and
// started in it. Its output lands in `scratch` (a Windows folder).
ProgramResult RunSweepoFromHostHome(const std::string& unixHome, const std::string& tree,
                                    const std::string& parameters, const std::string& scratch) {
  std::string unixScratch = UnixPath(scratch);
  std::string script = "cd '" + UnixPath(tree) + "' && env -u XDG_DATA_HOME HOME='" + unixHome + "' /usr/bin/wine '" +
                       UnixPath(SweepoProgram()) + "' --drive 'C=" + tree + "' " + parameters + " <&- >'" +
                       unixScratch + "/out' 2>'" + unixScratch + "/err'; echo $? >'" + unixScratch + "/rc'";
  std::string command = "Z:\\bin\\sh -c \"" + script + "\"";
  std::string rc = scratch + "\\rc";
  RunBelowWine(command, [&] { return ReadWholeFile(rc).size() >= 2; });
  // The host's wine ends when its program ends: the status file says so.
  for (int i = 0; i < 6000 && ReadWholeFile(rc).size() < 2; ++i) ::Sleep(10);
  ProgramResult result;
  result.ExitCode = static_cast<DWORD>(std::atoi(ReadWholeFile(rc).c_str()));
  if (ReadWholeFile(rc).size() < 2) result.ExitCode = 0xDEAD;
  result.Output = ReadWholeFile(scratch + "\\out");
  result.Errors = ReadWholeFile(scratch + "\\err");
  return result;
}

// The number of names of the file, or 0 where it cannot be opened.
DWORD LinkCount(const std::string& path) {
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION facts;
  DWORD links = ::GetFileInformationByHandle(file, &facts) ? facts.nNumberOfLinks : 0;
  ::CloseHandle(file);
  return links;
}

// What the system below wine prints for `script` run in `folder` (a host
// path), or "" where it failed.
std::string HostOutput(const std::string& folder, const std::string& script) {
  std::string windowsFile = "Z:" + folder + "/.sweepo-output";
  for (char& c : windowsFile) {
    if (c == '/') c = '\\';
  }
  if (!HostShell(folder, script + " > .sweepo-output")) return "";
  std::string text = ReadWholeFile(windowsFile);
  ::DeleteFileW(LongPath(windowsFile).c_str());
  return text;
}

}  // namespace

TEST(WindowsTrash, RecycledOnlyWhereTheBinTakesTheFile) {
  ScratchTree tree;
  ScratchTree home;
  std::string data = UnixPath(home.Root);
  if (data.empty()) GTEST_SKIP() << "not under wine: the Recycle Bin of Windows itself is not tested here";
  EnvironmentSetting set(L"XDG_DATA_HOME", &data);
  MakeFile(tree.Path("draft.bak"), "first draft\r\n");

  // No trash folders yet: wine's shell would delete for good.
  ProgramResult refused = RunSweepo(tree.Root, "--trash C:");
  EXPECT_EQ(refused.ExitCode, 5u) << refused.Errors;
  EXPECT_EQ(ReadWholeFile(tree.Path("draft.bak")), "first draft\r\n");
  EXPECT_NE(refused.Errors.find("draft.bak"), std::string::npos) << refused.Errors;
  EXPECT_NE(refused.Errors.find(home.Path("Trash") + " does not exist"), std::string::npos) << refused.Errors;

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

// The home trash found as wine gives it, XDG_DATA_HOME's or, without it,
// the one below the home that wine gives (a user's HOME alone), with the
// file on another drive than the trash (the file on C:, the trash on Z:,
// whose volume numbers differ): the file is in the trash once, with one
// name, gone from its folder, and trash-list shows it with its path.
TEST(WindowsTrash, TheHomeTrashOfWineTakesAFileOfAnotherDrive) {
  enum class Home { XdgDataHome, HomeOnly };
  for (Home how : {Home::XdgDataHome, Home::HomeOnly}) {
    SCOPED_TRACE(how == Home::XdgDataHome ? "XDG_DATA_HOME" : "HOME alone");
    std::unique_ptr<ScratchTree> tree = DriveCFolder();
    std::unique_ptr<ScratchTree> home = DriveZFolder();
    ScratchTree scratch;
    std::string unixHome = UnixPath(home->Root);
    std::string unixTree = UnixPath(tree->Root);
    if (unixHome.empty() || unixTree.empty()) GTEST_SKIP() << "not under wine";
    ASSERT_EQ(tree->Root.substr(0, 2), "C:");
    ASSERT_EQ(home->Root.substr(0, 2), "Z:");
    if (HostOutput(unixHome, "stat -c %d .") != HostOutput(unixTree, "stat -c %d -L .")) {
      GTEST_SKIP() << "the temporary folder and the prefix lie on two file systems: no trash can take the file";
    }
    std::string share = how == Home::XdgDataHome ? home->Path("data") : home->Path(".local\\share");
    MakeFolder(share + "\\Trash\\files");
    MakeFolder(share + "\\Trash\\info");
    std::string unixShare = UnixPath(share);
    MakeFile(tree->Path("notes.bak"), "old notes\r\n");

    ProgramResult moved;
    if (how == Home::XdgDataHome) {
      EnvironmentSetting data(L"XDG_DATA_HOME", &unixShare);
      moved = RunSweepo(tree->Root, "--trash C:");
    } else {
      moved = RunSweepoFromHostHome(unixHome, tree->Root, "--trash C:", scratch.Root);
    }
    EXPECT_EQ(moved.ExitCode, 0u) << moved.Output << moved.Errors;
    EXPECT_NE(moved.Errors.find("1 file moved to the Recycle Bin"), std::string::npos) << moved.Errors;
    EXPECT_EQ(NamesIn(tree->Root), std::vector<std::string>{}) << "a second name was left behind";
    std::string trashed = share + "\\Trash\\files\\notes.bak";
    EXPECT_EQ(ReadWholeFile(trashed), "old notes\r\n");
    EXPECT_EQ(LinkCount(trashed), 1u);
    EXPECT_EQ(NamesIn(share + "\\Trash\\files"), std::vector<std::string>{"notes.bak"});
    std::string listed = HostOutput(unixHome, "XDG_DATA_HOME='" + unixShare + "' trash-list");
    EXPECT_NE(listed.find(unixTree + "/notes.bak"), std::string::npos) << listed;
  }
}

// Where the trash cannot take the file, the run refuses with the reason
// that names the trash and what it lacks, and the file stays where it was
// with its one name.
TEST(WindowsTrash, ATrashThatCannotTakeTheFileKeepsItWhereItWas) {
  struct Case {
    const char* what;
    const char* folder;  // made below the trash, or ""
    bool homeOnly;       // the trash below HOME, else below XDG_DATA_HOME
    const char* reason;
  } cases[] = {
      {"no info folder", "files", false, "Trash has no info folder"},
      {"no files folder", "info", false, "Trash has no files folder"},
      {"no trash below HOME", "", true, "\\.local\\share\\Trash does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScratchTree> home = DriveZFolder();
    ScratchTree tree;
    ScratchTree scratch;
    std::string unixHome = UnixPath(home->Root);
    if (unixHome.empty()) GTEST_SKIP() << "not under wine";
    if (*c.folder != '\0') MakeFolder(home->Path(std::string("Trash\\") + c.folder));
    MakeFile(tree.Path("keep.bak"), "kept\r\n");
    ProgramResult r;
    if (c.homeOnly) {
      r = RunSweepoFromHostHome(unixHome, tree.Root, "--trash C:", scratch.Root);
    } else {
      EnvironmentSetting data(L"XDG_DATA_HOME", &unixHome);
      r = RunSweepo(tree.Root, "--trash C:");
    }
    EXPECT_EQ(r.ExitCode, 5u) << r.Errors;
    EXPECT_NE(r.Errors.find(c.reason), std::string::npos) << r.Errors;
    EXPECT_EQ(NamesIn(tree.Root), std::vector<std::string>{"keep.bak"});
    EXPECT_EQ(ReadWholeFile(tree.Path("keep.bak")), "kept\r\n");
    EXPECT_EQ(LinkCount(tree.Path("keep.bak")), 1u);
  }
}

// The Recycle Bin's folders at the drive's root (in any case, hidden and
// system as Windows makes them) and the home trash of wine's shell inside
// the walked tree, however wine names it, are never walked, also with /H:
// every file in them is kept. A folder of a bin's name below the root, and
// a file of a bin's name, are what they are anywhere.
TEST(WindowsTrash, TrashesAreNeverWalked) {
  enum class Home { XdgDataHome, HomeOnly };
  for (Home how : {Home::XdgDataHome, Home::HomeOnly}) {
    SCOPED_TRACE(how == Home::XdgDataHome ? "XDG_DATA_HOME" : "HOME alone");
    ScratchTree tree;
    ScratchTree scratch;
    if (how == Home::HomeOnly && UnixPath(tree.Root).empty()) continue;  // a host HOME is wine's only
    std::vector<std::string> kept = {
        "$recycle.bin\\S-1-5-21-1\\$RAB12CD.bak", "RECYCLER\\S-1-5-21-2\\Dc1.bak",
        how == Home::XdgDataHome ? "data\\Trash\\files\\old.bak" : ".local\\share\\Trash\\files\\old.bak",
        how == Home::XdgDataHome ? "data\\Trash\\info\\old.bak" : ".local\\share\\Trash\\info\\old.bak"};
    for (const std::string& path : kept) MakeFile(tree.Path(path), "deleted once, kept for a restore");
    for (const char* bin : {"$recycle.bin", "RECYCLER"})
      ::SetFileAttributesW(LongPath(tree.Path(bin)).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeFile(tree.Path("sub\\RECYCLER\\in.bak"));
    MakeFile(tree.Path("sub\\RECYCLED"), "");
    MakeFile(tree.Path("Recycled"), "");
    MakeFile(tree.Path("plain.bak"));
    std::string unixData = UnixPath(tree.Path("data"));
    auto parameters = [&](char quote) {
      return "--list " + std::string(1, quote) + tree.Path("deleted.txt") + quote + " C: /H/R/N /P:C:\\RUN.LOG";
    };
    ProgramResult r;
    if (how == Home::XdgDataHome) {
      EnvironmentSetting data(L"XDG_DATA_HOME", unixData.empty() ? nullptr : &unixData);
      r = RunSweepo(tree.Root, parameters('"'));
    } else {
      r = RunSweepoFromHostHome(UnixPath(tree.Root), tree.Root, parameters('\''), scratch.Root);
    }
    EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
    for (const std::string& path : kept) {
      bool underWine = !UnixPath(tree.Root).empty();
      if (!underWine && path.find("Trash") != std::string::npos) continue;  // no freedesktop trash on Windows
      EXPECT_TRUE(Exists(tree.Path(path))) << path << "\n" << r.Output;
    }
    EXPECT_FALSE(Exists(tree.Path("sub\\RECYCLER\\in.bak")));
    EXPECT_FALSE(Exists(tree.Path("sub\\RECYCLED")));
    EXPECT_FALSE(Exists(tree.Path("Recycled")));
    EXPECT_FALSE(Exists(tree.Path("plain.bak")));
    std::vector<std::string> listed;
    std::string list = ReadWholeFile(tree.Path("deleted.txt"));
    for (std::size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
      listed.push_back(list.substr(at, end - at - (end > at && list[end - 1] == '\r' ? 1 : 0)));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{tree.Path("Recycled"), tree.Path("plain.bak"), tree.Path("sub\\RECYCLED"),
                                                tree.Path("sub\\RECYCLER\\in.bak")}))
        << list;
    // Neither entered nor counted: the log never names a folder of a bin.
    std::string log = ReadWholeFile(tree.Path("RUN.LOG"));
    for (const char* folder : {"$recycle.bin", "RECYCLER\\S", "Trash"})
      EXPECT_EQ(log.find(folder), std::string::npos) << folder << "\n" << log;
  }
}
