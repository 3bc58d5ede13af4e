// The program's pauses at their real length: a build for the tests may
// shorten them for its other runs, so each distinct pause is run once whole
// here and must last at least as long as the user is meant to read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

struct PauseCase {
  const char* name;
  std::chrono::milliseconds length;
  const char* left;  // a text the final screen shows, or nullptr
  bool needsRoot;
  // Makes what the run needs below the test's folder and gives the command.
  std::function<std::vector<std::string>(const TempDir&, RunOptions&)> prepare;
};

std::vector<std::string> Program(const std::string& tree, std::vector<std::string> parameters) {
  std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + tree};
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  return argv;
}

TEST(Pauses, EachLastsItsWholeLength) {
  const PauseCase cases[] = {
      {"a refused manual entry", std::chrono::milliseconds(2000), nullptr, false,
       [](const TempDir& dir, RunOptions& options) {
         MakeDirs(dir / "tree");
         options.input = "*.*\n\n";
         return Program(dir / "tree", {"/M"});
       }},
      {"a directory that may not be entered", std::chrono::milliseconds(3000), nullptr, true,
       [](const TempDir& dir, RunOptions& options) {
         MakeDirs(dir / "tree/closed");
         GiveToNobody(dir.path());
         ::chmod((dir / "tree/closed").c_str(), 0);
         options.asNobody = true;
         return Program(dir / "tree", {});
       }},
      {"parameters stored on a RAM disk", std::chrono::milliseconds(500), "is a RamDisk.", true,
       [](const TempDir& dir, RunOptions& options) -> std::vector<std::string> {
         std::string ram = dir / "ram";
         MakeDirs(ram);
         MakeDirs(dir / "tree");
         if (PortableBuild || !host_faults::MountTmpfs(ram, "size=64m")) return {};
         std::filesystem::copy_file(SweepoBinary(), ram + "/sweepo");
         ::chmod((ram + "/sweepo").c_str(), 0755);
         options.input.assign("S\n");
         return {ram + "/sweepo", "--drive", "C=" + dir / "tree", "/I"};
       }},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !RunningAsRoot()) {
      std::printf("skipped (needs root): %s\n", c.name);
      continue;
    }
    TempDir dir;
    RunOptions options;
    options.workingDirectory = dir.path();
    options.fullPauses = true;
    std::vector<std::string> argv = c.prepare(dir, options);
    if (argv.empty()) {
      std::printf("skipped (no RAM disk here): %s\n", c.name);
      continue;
    }
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(argv, options);
    auto took = std::chrono::steady_clock::now() - start;
    ::chmod((dir / "tree/closed").c_str(), 0755);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (c.left != nullptr) {
      EXPECT_NE(r.out.find(c.left), std::string::npos) << r.out;
    }
    EXPECT_GE(took, c.length) << "the pause was cut short";
  }
}

}  // namespace
