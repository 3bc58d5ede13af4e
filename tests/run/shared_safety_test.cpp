// The safety cases that every host agrees on, run by the Linux program: the
// real binary on a tree in a temporary folder, started in it with drive C
// mapped to it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/shared_safety_cases.h"
#include "support/test_support.h"

using namespace testing_support;

// Each case goes through the same steps: lay out its files, run the program with its parameters
// and answers, then compare the exit code and the files left. The checks are non-fatal, so a
// failing case does not keep later ones from running.
TEST(SharedSafety, EveryHostLeavesTheSameFiles) {
  for (const shared_safety::SafetyCase& c : shared_safety::Cases) {
    SCOPED_TRACE(std::string(c.What));
    TempDir tree;
    for (const shared_safety::TreeFile& file : c.Files) {
      // An empty path ends the list early.
      if (file.Path.empty()) break;
      WriteFile(tree / std::string(file.Path), std::string(file.Contents));
      if (file.AgeDays != 0) SetAgeDays(tree / std::string(file.Path), file.AgeDays);
    }
    std::string refusing = c.RefusingFolder.empty() ? "" : tree / std::string(c.RefusingFolder);
    // In an append-only folder files can be created but not removed, even by root, so the flag is
    // set only after the files are written.
    if (!refusing.empty() && (!RunningAsRoot() || RunProgram({"chattr", "+a", refusing}).exitCode != 0)) {
      std::printf("skipped here (no append-only folders): %s\n", std::string(c.What).c_str());
      continue;
    }
    std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + tree.path()};
    std::istringstream words{std::string(c.Parameters)};
    for (std::string word; words >> word;) argv.push_back(word);
    RunOptions options;
    options.input = std::string(c.Answers);
    options.workingDirectory = tree.path();
    RunResult r = RunProgram(argv, options);
    // Cleared before any check, since the tree cannot be removed while the flag stands.
    if (!refusing.empty()) RunProgram({"chattr", "-a", refusing});
    EXPECT_EQ(r.exitCode, c.ExitCode) << r.out << r.err;
    std::vector<std::string> left;
    for (const std::string& entry : ListTree(tree.path())) {
      // Folders, listed with a trailing slash, are not compared.
      if (entry.empty() || entry.back() != '/') left.push_back(entry);
    }
    std::vector<std::string> expected;
    for (std::string_view name : c.Left) {
      if (name.empty()) break;
      expected.emplace_back(name);
    }
    // Order counts too: c.Left must follow ListTree's order.
    EXPECT_EQ(left, expected) << r.out << r.err;
  }
}
