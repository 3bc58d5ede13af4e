// The walk of the real program on real trees: the files left on disk, the
// counters of the summary, the log, the exit code.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

struct Sweep {
  RunResult result;
  std::vector<std::string> screen;
  std::string Row(const std::string& containing) const {
    for (const auto& row : screen)
      if (row.find(containing) != std::string::npos) return row;
    return "";
  }
};

// Runs sweepo on `tree` as drive C (the working directory), with the plain
// backend, answers on standard input.
Sweep RunSweepo(const std::string& tree, std::vector<std::string> parameters, const std::string& input = "",
                bool asNobody = false, std::vector<std::string> hostOptions = {}) {
  std::vector<std::string> argv = {SweepoBinary(), "--drive", "C=" + tree};
  argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
  argv.insert(argv.end(), parameters.begin(), parameters.end());
  RunOptions options;
  options.input = input;
  options.workingDirectory = tree;
  options.asNobody = asNobody;
  Sweep sweep;
  sweep.result = RunProgram(argv, options);
  std::istringstream lines(sweep.result.out);
  std::string line;
  while (std::getline(lines, line)) sweep.screen.push_back(line);
  return sweep;
}

std::string Inside(const std::string& row) {
  // The row inside the box's frame: without the border in column 1.
  if (row.rfind("║", 0) == 0) return row.substr(std::string("║").size());
  return row;
}

// The walk's summary as the screen shows it: the "Ready." row and the row
// two below it, inside the frame, trailing frame and blanks removed.
std::pair<std::string, std::string> Summary(const Sweep& sweep) {
  for (std::size_t i = 0; i < sweep.screen.size(); ++i) {
    if (sweep.screen[i].find("  Ready.  ") == std::string::npos) continue;
    auto clean = [](std::string s) {
      s = Inside(s);
      auto end = s.rfind("║");
      if (end != std::string::npos) s = s.substr(0, end);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    return {clean(sweep.screen[i]), i + 2 < sweep.screen.size() ? clean(sweep.screen[i + 2]) : ""};
  }
  return {"", ""};
}

class Walk : public ::testing::Test {
 protected:
  TempDir dir;
  std::string tree = dir / "tree";
  void SetUp() override { MakeDirs(tree); }
  std::string at(const std::string& relative) { return tree + "/" + relative; }
};

TEST_F(Walk, RootWithThreeFilesCountsTwoEntriesAndOneDirectory) {
  WriteFile(at("A.TXT"), "a");
  WriteFile(at("B.TXT"), "bb");
  WriteFile(at("C.TXT"), "ccc");
  Sweep sweep = RunSweepo(tree, {});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out << sweep.result.err;
  auto [first, second] = Summary(sweep);
  EXPECT_EQ(first, "  Ready.   One Subdirectory,     2 Files.");
  EXPECT_EQ(second.rfind(golden::FilesRow(0), 0), 0u) << second;
  EXPECT_NE(second.find(golden::BytesText(0)), std::string::npos) << second;
  EXPECT_EQ(ListTree(tree).size(), 3u);
}

TEST_F(Walk, SubdirectoryWithThreeFilesAddsFourEntries) {
  WriteFile(at("SUB/A.TXT"), "a");
  WriteFile(at("SUB/B.TXT"), "b");
  WriteFile(at("SUB/C.TXT"), "c");
  Sweep sweep = RunSweepo(tree, {});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  // The root adds -1 (one entry, the subdirectory, is not counted, the end of
  // its search takes one off), the subdirectory 3 files, "." and ".." less one.
  EXPECT_EQ(Summary(sweep).first, "  Ready.    2 Subdirectories,     3 Files.");
}

TEST_F(Walk, EmptyRootCountsNoPhantomEntry) {
  Sweep sweep = RunSweepo(tree, {});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  EXPECT_EQ(Summary(sweep).first, "  Ready.   One Subdirectory,     0 Files.");
}

TEST_F(Walk, DeletesMatchingFilesOnlyAndCountsTheirBytes) {
  WriteFile(at("old.bak"), "12345");
  WriteFile(at("Report.BAK"), "123");
  WriteFile(at("notes.txt.bak"), "1234567");
  WriteFile(at("IMPORTANT.BAKERY"), "keep");
  WriteFile(at("data/x.sik"), "12");
  WriteFile(at("data/x.~01"), "1");
  WriteFile(at("data/x.~123"), "keep");
  WriteFile(at("data/keep.txt"), "keep");
  WriteFile(at("data/deep/er/last.BaK"), "1");
  Sweep sweep = RunSweepo(tree, {});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out << sweep.result.err;
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"IMPORTANT.BAKERY", "data/", "data/deep/", "data/deep/er/",
                                                       "data/keep.txt", "data/x.~123"}));
  auto [first, second] = Summary(sweep);
  EXPECT_EQ(second.rfind(golden::FilesRow(6), 0), 0u) << second;
  EXPECT_NE(second.find(golden::BytesText(19)), std::string::npos) << second;
}

TEST_F(Walk, HiddenAndReadOnlyFilesNeedTheirSwitches) {
  WriteFile(at(".hidden.bak"), "h");
  WriteFile(at("readonly.bak"), "r");
  ::chmod(at("readonly.bak").c_str(), 0444);
  WriteFile(at("plain.bak"), "p");

  Sweep kept = RunSweepo(tree, {});
  ASSERT_EQ(kept.result.exitCode, 0) << kept.result.out;
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{".hidden.bak", "readonly.bak"}));

  Sweep hidden = RunSweepo(tree, {"/H"});
  ASSERT_EQ(hidden.result.exitCode, 0);
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"readonly.bak"}));

  Sweep readOnly = RunSweepo(tree, {"/R"});
  ASSERT_EQ(readOnly.result.exitCode, 0);
  EXPECT_TRUE(ListTree(tree).empty());
}

TEST_F(Walk, ZeroLengthRuleTakesHiddenReadOnlyFilesAlone) {
  WriteFile(at(".z.bak"), "");
  ::chmod(at(".z.bak").c_str(), 0444);
  WriteFile(at("sub/empty.txt"), "");
  WriteFile(at("sub/full.txt"), "x");
  ::mkfifo(at("sub/pipe").c_str(), 0644);

  Sweep off = RunSweepo(tree, {});
  ASSERT_EQ(off.result.exitCode, 0);
  EXPECT_EQ(ListTree(tree).size(), 5u);

  Sweep on = RunSweepo(tree, {"/N"});
  ASSERT_EQ(on.result.exitCode, 0) << on.result.out;
  // A FIFO has no length of its own and is left alone.
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"sub/", "sub/full.txt", "sub/pipe"}));
  auto [first, second] = Summary(on);
  EXPECT_NE(first.find(golden::NulFilesText(2)), std::string::npos) << first;
  EXPECT_EQ(second.rfind(golden::FilesRow(0), 0), 0u) << second;
}

TEST_F(Walk, AgeLimitKeepsYoungerFiles) {
  WriteFile(at("six.bak"), "6");
  SetAgeDays(at("six.bak"), 6);
  WriteFile(at("seven.bak"), "7");
  SetAgeDays(at("seven.bak"), 7);
  WriteFile(at("future.bak"), "f");
  SetAgeDays(at("future.bak"), -10);
  WriteFile(at("nearfuture.bak"), "n");
  SetAgeDays(at("nearfuture.bak"), -3);
  Sweep sweep = RunSweepo(tree, {"/D:7"});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  // A file dated ahead of today is of today, never old enough.
  EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"future.bak", "nearfuture.bak", "six.bak"}));
}

TEST_F(Walk, SymbolicLinksAreNeverFollowed) {
  std::string outside = dir / "outside";
  WriteFile(outside + "/secret.bak", "s");
  WriteFile(outside + "/target.bak", "t");
  ASSERT_EQ(::symlink(outside.c_str(), at("linkdir").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/target.bak").c_str(), at("link.bak").c_str()), 0);
  Sweep sweep = RunSweepo(tree, {"/N"});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  // The link that matches is removed, its target and the linked directory's
  // contents stay.
  EXPECT_EQ(ListTree(outside), (std::vector<std::string>{"secret.bak", "target.bak"}));
  EXPECT_FALSE(Exists(at("link.bak")));
  EXPECT_TRUE(Exists(at("linkdir")));
}

TEST_F(Walk, MountPointInsideTheTreeIsNotEntered) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeDirs(at("mnt"));
  if (!host_faults::MountTmpfs(at("mnt"), "size=1m")) GTEST_SKIP() << "mount refused";
  WriteFile(at("mnt/other.bak"), "o");
  WriteFile(at("here.bak"), "h");
  Sweep sweep = RunSweepo(tree, {});
  EXPECT_EQ(sweep.result.exitCode, 0);
  EXPECT_TRUE(Exists(at("mnt/other.bak")));
  EXPECT_FALSE(Exists(at("here.bak")));
  // Neither walked nor counted: the root's only file entry is here.bak.
  EXPECT_EQ(Summary(sweep).first, "  Ready.   One Subdirectory,     0 Files.");
  host_faults::UnmountIfIdle(at("mnt"));
}

TEST_F(Walk, UnreadableSubdirectoryIsSkippedAndTheWalkGoesOn) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  WriteFile(at("closed/inside.bak"), "i");
  WriteFile(at("open/outside.bak"), "o");
  GiveToNobody(tree);
  ::chmod(at("closed").c_str(), 0);
  Sweep sweep = RunSweepo(tree, {}, "", /*asNobody=*/true);
  ::chmod(at("closed").c_str(), 0755);
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out << sweep.result.err;
  EXPECT_TRUE(Exists(at("closed/inside.bak")));
  EXPECT_FALSE(Exists(at("open/outside.bak")));
  // The skipped directory is not counted.
  EXPECT_EQ(Summary(sweep).first, "  Ready.    2 Subdirectories,  One File.");
}

TEST_F(Walk, FileThatCannotBeDeletedEndsTheRunWithItsCode) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  std::string logs = dir / "logs";
  MakeDirs(logs);
  WriteFile(at("locked/stuck.bak"), "s");
  GiveToNobody(dir.path());
  ::chmod(at("locked").c_str(), 0555);
  Sweep sweep = RunSweepo(tree, {"/P:L:\\RUN.LOG"}, "", true, {"--drive", "L=" + logs});
  ::chmod(at("locked").c_str(), 0755);
  EXPECT_EQ(sweep.result.exitCode, 5) << sweep.result.out;
  EXPECT_TRUE(Exists(at("locked/stuck.bak")));
  EXPECT_NE(sweep.Row("  Aborted!"), "") << sweep.result.out;
  EXPECT_NE(sweep.Row("Error 5 at PgmCtr: "), "") << sweep.result.out;
  // What was written up to the failure stays in the log.
  std::string log = ReadFile(logs + "/RUN.LOG");
  EXPECT_NE(log.find("Processing SubDir:C:\\locked\\\r\n   Processing File:   stuck.bak  Size:        1"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(golden::LogRemark(golden::Remark::File)), std::string::npos) << log;
}

// The entries of a directory in the order the host gives them, as the walk
// sees them.
std::vector<std::string> HostOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

TEST_F(Walk, LogFileByteForByte) {
  std::string logs = dir / "logs";
  MakeDirs(logs);
  WriteFile(at("OLD.BAK"), "12345");
  WriteFile(at("KEEP.TXT"), "abc");
  WriteFile(at("SUB/EMPTY.DAT"), "");
  WriteFile(at("SUB/A.SIK"), "1234567890");
  std::vector<std::string> rootOrder = HostOrder(tree), subOrder = HostOrder(at("SUB"));
  Sweep sweep = RunSweepo(tree, {"C:", "/N", "/P:L:\\RUN.LOG"}, "", false, {"--drive", "L=" + logs});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out << sweep.result.err;

  using golden::LogFileLine;
  using golden::Remark;
  std::string expected = "###########################################\r\nSWEEPO V06.5E: Processing Drive C:\r\n";
  expected += "Processing SubDir:C:\\\r\n";
  for (const auto& name : rootOrder) {
    if (name == "OLD.BAK") expected += LogFileLine(name, 5, Remark::File);
    if (name == "KEEP.TXT") expected += LogFileLine(name, 3, Remark::None);
    if (name == "SUB") {
      expected += "Processing SubDir:C:\\SUB\\\r\n";
      for (const auto& inner : subOrder) {
        if (inner == "EMPTY.DAT") expected += LogFileLine(inner, 0, Remark::NulFile);
        if (inner == "A.SIK") expected += LogFileLine(inner, 10, Remark::File);
      }
      expected += "...back to:C:\\\r\n";
    }
  }
  expected +=
      "==================================================\r\n"
      "Summary:\r\n"
      "--------------------------------------------------\r\n"
      "SubDirectories:  2   File(s):    4\r\n" +
      golden::LogCountsLine(1, 2) + golden::BytesText(15) + "\r\n";
  std::string log = ReadFile(logs + "/RUN.LOG");
  ASSERT_GE(log.size(), expected.size()) << log;
  EXPECT_EQ(log.substr(0, expected.size()), expected);
  // Then the start line and the elapsed time.
  std::string rest = log.substr(expected.size());
  EXPECT_EQ(rest.rfind("Started: ", 0), 0u) << rest;
  EXPECT_NE(rest.find(" seconds. \r\n"), std::string::npos) << rest;
  EXPECT_EQ(rest.back(), '\n');
}

TEST_F(Walk, OpenLogFileIsNeverTaken) {
  // The log lies in the walked tree, matches a filespec and is empty while the
  // walk runs; a zero-length file of the same name elsewhere is spared too.
  WriteFile(at("sub/RUN.BAK"), "");
  WriteFile(at("sub/other.txt"), "");
  Sweep sweep = RunSweepo(tree, {"/N", "/P:RUN.BAK"});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  EXPECT_TRUE(Exists(at("RUN.BAK")));
  EXPECT_FALSE(Exists(at("sub/RUN.BAK")));  // taken by the filespec, not spared by name
  EXPECT_FALSE(Exists(at("sub/other.txt")));

  WriteFile(at("sub/RUN.LOG"), "");
  WriteFile(at("sub/other.txt"), "");
  Sweep named = RunSweepo(tree, {"/N", "/P:RUN.LOG"});
  ASSERT_EQ(named.result.exitCode, 0) << named.result.out;
  EXPECT_TRUE(Exists(at("sub/RUN.LOG")));
  EXPECT_FALSE(Exists(at("sub/other.txt")));
}

TEST_F(Walk, DirectoryWhosePathWouldNotFitIsSkippedNeverCut) {
  // Levels of 200-character names until the path is longer than the host's
  // path capacity; a matching file on every level.
  std::string name(200, 'd');
  int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int levels = 0;
  for (std::size_t length = 3; length < 4096 + 400; length += name.size() + 1, ++levels) {
    int file = ::openat(fd, "level.bak", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  Sweep sweep = RunSweepo(tree, {});
  ASSERT_EQ(sweep.result.exitCode, 0) << sweep.result.out;
  // Every level whose path fits was cleaned; below the first that does not,
  // nothing was touched.
  fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  int cleaned = 0, kept = 0;
  for (int level = 0; level < levels; ++level) {
    struct stat st;
    if (::fstatat(fd, "level.bak", &st, 0) == 0) ++kept;
    else ++cleaned;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  // The root and 20 levels below it: "C:\\", 20 names with their backslash
  // and the search's "*.*" fit 4096 characters, a 21st name does not.
  EXPECT_EQ(cleaned, 21);
  EXPECT_EQ(kept, levels - 21);
  EXPECT_GT(kept, 0);
  auto [first, second] = Summary(sweep);
  EXPECT_EQ(second.rfind(golden::FilesRow(21), 0), 0u) << second;
  // In a deep tree with long names, rows give the path's end.
  for (const auto& row : sweep.screen) EXPECT_LE(row.size(), 80u * 3) << row;
}

}  // namespace
