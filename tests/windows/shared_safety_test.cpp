// The safety cases that every host agrees on, run by the Windows program:
// sweepo.exe on a tree in the temporary folder, started in it with drive C
// mapped to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_shell.h"
#include "tests/shared_safety_cases.h"
#include "windows_support.h"

namespace {

// Every file below `folder`, relative, '/' between folders.
void ListFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>& files) {
  for (const std::string& name : NamesIn(folder)) {
    std::string path = folder + "\\" + name;
    // Folders are not listed themselves, so an empty one leaves no trace; a file at src\dep\X.BAK
    // comes out as "src/dep/X.BAK".
    if (AttributesOf(path) & FILE_ATTRIBUTE_DIRECTORY) {
      ListFiles(path, prefix + name + "/", files);
    } else {
      files.push_back(prefix + name);
    }
  }
}

}  // namespace

TEST(SharedSafety, EveryHostLeavesTheSameFiles) {
  for (const shared_safety::SafetyCase& c : shared_safety::Cases) {
    SCOPED_TRACE(std::string(c.What));
    ScratchTree tree;
    for (const shared_safety::TreeFile& file : c.Files) {
      // An empty path marks the end of the case's files; entries after it are ignored.
      if (file.Path.empty()) break;
      MakeFile(tree.Path(std::string(file.Path)), std::string(file.Contents));
      if (file.AgeDays != 0) AgeFile(tree.Path(std::string(file.Path)), file.AgeDays);
    }
    std::string unixRoot = UnixPath(tree.Root);
    std::string refusing(c.RefusingFolder);
    // An append-only folder takes new entries but lets none be removed, so deletes in it fail.
    // Without a host path, or if chattr fails, the case is skipped.
    if (!refusing.empty() && (unixRoot.empty() || !HostShell(unixRoot, "chattr +a '" + refusing + "'"))) {
      std::printf("skipped here (no append-only folders): %s\n", std::string(c.What).c_str());
      continue;
    }
    ProgramResult r;
    {
      // The block bounds the cleanup's life to the run: it ends before the listing below and
      // before the tree itself goes.
      HostCleanup cleanup{refusing.empty() ? "" : unixRoot, "chattr -a '" + refusing + "'"};
      r = RunSweepo(tree.Root, std::string(c.Parameters), std::string(c.Answers));
    }
    EXPECT_EQ(r.ExitCode, static_cast<DWORD>(c.ExitCode)) << r.Output << r.Errors;
    std::vector<std::string> left;
    ListFiles(tree.Root, "", left);
    // Only this side is sorted, so a case must give its remaining names in byte order, capitals
    // before small letters.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected;
    for (std::string_view name : c.Left) {
      if (name.empty()) break;
      expected.emplace_back(name);
    }
    EXPECT_EQ(left, expected) << r.Output << r.Errors;
  }
}
