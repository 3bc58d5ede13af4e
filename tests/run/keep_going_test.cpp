// Deletes the host refuses (--keep-going) and deletes whose log lines are
// lost with a failed write of the log: whole runs as the unprivileged user
// and on a full file system, both set up as root.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tree of nobody's with one folder of root's (mode 0755) between others,
// so that the walk meets deletable files before and after the refused ones
// and in later directories: LOCKED/HELD.BAK matches a filespec and
// LOCKED/EMPTY.TXT is taken by /N, and both deletes are refused.
struct RefusingTree {
  TempDir Dir;
  std::string Root = Dir / "tree";
  std::string Home = Dir / "home";
  std::vector<std::string> Deletable = {"A.BAK", "AA/B.BAK", "AA/NUL0", "LOCKED/SUB/C.BAK", "ZZ/D.BAK",
                                        "ZZ/DEEP/E.BAK", "Z.BAK"};
  std::vector<std::string> Refused = {"LOCKED/HELD.BAK", "LOCKED/EMPTY.TXT"};

  RefusingTree() {
    for (const std::string& file : Deletable) WriteFile(Root + "/" + file, file.find("NUL") != std::string::npos ? "" : "x");
    WriteFile(Root + "/LOCKED/HELD.BAK", "held");
    WriteFile(Root + "/LOCKED/EMPTY.TXT", "");
    WriteFile(Root + "/KEEP.TXT", "keep");
    MakeDirs(Home + "/data");
    GiveToNobody(Dir.path());
    if (::chown((Root + "/LOCKED").c_str(), 0, 0) != 0) throw std::runtime_error("chown failed");
  }

  RunResult Sweep(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"env", "HOME=" + Home, "XDG_DATA_HOME=" + Home + "/data", "setpriv",
                                     "--reuid=65534", "--regid=65534", "--clear-groups", "--", SweepoBinary()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--list", Home + "/list.txt", "--drive", "C=" + Root, "C:", "/N", "/P:C:\\RUN.LOG"});
    RunOptions run;
    run.workingDirectory = Root;
    return RunProgram(argv, run);
  }
};

TEST(KeepGoing, RefusedFilesAreKeptNamedAndLoggedAndTheRunEndsWith5) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  // As a delete and as a move into the trash: the trash's move out of the
  // folder is refused alike.
  for (std::vector<std::string> options : {std::vector<std::string>{"--keep-going"},
                                           std::vector<std::string>{"--keep-going", "--trash"}}) {
    bool trash = options.size() == 2;
    SCOPED_TRACE(trash ? "trash" : "delete");
    // A move into the trash is told in its own words; the widths are the same.
    golden::RunKind kind = trash ? golden::RunKind::Trash : golden::RunKind::Delete;
    RefusingTree tree;
    RunResult r = tree.Sweep(options);
    EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
    for (const std::string& file : tree.Deletable) EXPECT_FALSE(Exists(tree.Root + "/" + file)) << file;
    for (const std::string& file : tree.Refused) EXPECT_TRUE(Exists(tree.Root + "/" + file)) << file;
    EXPECT_TRUE(Exists(tree.Root + "/KEEP.TXT"));
    // Each refused file on standard error as it happened, and the count
    // after the final screen.
    EXPECT_TRUE(Has(r.err, "sweepo: not deleted: C:\\LOCKED\\HELD.BAK = " + tree.Root +
                               "/LOCKED/HELD.BAK: Permission denied\n"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "sweepo: not deleted: C:\\LOCKED\\EMPTY.TXT = " + tree.Root +
                               "/LOCKED/EMPTY.TXT: Permission denied\n"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "sweepo: --keep-going: 2 file(s) not deleted (the host refused them, named above)\n"))
        << r.err;
    EXPECT_FALSE(Has(r.err, "error 5")) << r.err;
    // The orderly end: the final screen with its summary, which counts only
    // what was deleted (six by filespec, C.BAK below the refused folder
    // among them, and one zero-length file).
    EXPECT_TRUE(Has(r.out, "  Ready.  ")) << r.out;
    EXPECT_TRUE(Has(r.out, golden::NulFilesText(1, kind))) << r.out;
    EXPECT_TRUE(Has(r.out, golden::FilesRow(6, kind))) << r.out;
    EXPECT_TRUE(Has(r.out, golden::BytesText(6, kind))) << r.out;
    EXPECT_FALSE(Has(r.out, "Aborted!")) << r.out;
    std::string log = ReadFile(tree.Root + "/RUN.LOG");
    EXPECT_TRUE(Has(log, golden::LogFileLine("HELD.BAK", 4, golden::Remark::AccessDenied))) << log;
    EXPECT_TRUE(Has(log, golden::LogFileLine("EMPTY.TXT", 0, golden::Remark::AccessDenied))) << log;
    EXPECT_TRUE(Has(log, golden::LogFileLine("Z.BAK", 1, golden::Remark::File, kind))) << log;
    EXPECT_TRUE(Has(log, golden::LogCountsLine(1, 6, kind))) << log;
    std::string list = ReadFile(tree.Home + "/list.txt");
    EXPECT_FALSE(Has(list, "LOCKED/HELD.BAK")) << list;
    EXPECT_FALSE(Has(list, "LOCKED/EMPTY.TXT")) << list;
    EXPECT_TRUE(Has(list, tree.Root + "/LOCKED/SUB/C.BAK\n")) << list;
  }
}

TEST(KeepGoing, WithoutItTheFirstRefusalEndsTheRunWith5) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to hand the tree to the unprivileged user";
  RefusingTree tree;
  RunResult r = tree.Sweep({});
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "  Aborted!")) << r.out;
  EXPECT_TRUE(Has(r.out, "   Error 5 at PgmCtr: ")) << r.out;
  EXPECT_FALSE(Has(r.out, "  Ready.  ")) << r.out;
  EXPECT_TRUE(Has(r.err, "sweepo: error 5 on C:\\LOCKED\\")) << r.err;
  EXPECT_FALSE(Has(r.err, "not deleted")) << r.err;
  EXPECT_FALSE(Has(r.err, "--keep-going")) << r.err;
  for (const std::string& file : tree.Refused) EXPECT_TRUE(Exists(tree.Root + "/" + file)) << file;
}

// The log on a file system that fills up: every file the run deleted is
// named, in the log as deleted or on standard error, whichever write it
// was whose failure ended the run: the end of a directory's walk (the
// disk full from the start), the buffer of one directory's many lines
// filling up (room for part of the log), or the files remembered filling
// their room (long paths).
TEST(KeepGoing, EveryFileDeletedBeforeTheLogFailedIsNamed) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Case {
    const char* What;
    bool FullFromTheStart;
    int Files;
    std::string Sub;
  };
  for (const Case& c : {Case{"full from the start", true, 3, "SUB"}, Case{"room for part of the log", false, 3000, "SUB"},
                        Case{"long paths", true, 600, std::string(200, 'L')}}) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    std::string tree = dir / "tree", small = dir / "small";
    MakeDirs(small);
    std::vector<std::string> files;
    for (const std::string& folder : {std::string(), c.Sub + "/"}) {
      for (int i = 0; i < c.Files; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%04d.BAK", i);
        files.push_back(folder + name);
        WriteFile(tree + "/" + folder + name, "x");
      }
    }
    if (!host_faults::MountTmpfs(small, "size=16k")) GTEST_SKIP() << "mount refused";
    if (c.FullFromTheStart) {
      FILE* filler = std::fopen((small + "/FILLER").c_str(), "w");
      std::string block(4096, 'f');
      while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
             std::fflush(filler) == 0) {
      }
      if (filler != nullptr) std::fclose(filler);
    }
    RunOptions run;
    run.workingDirectory = tree;
    RunResult r =
        RunProgram({SweepoBinary(), "--drive", "C=" + tree, "--drive", "D=" + small, "C:", "/P:D:\\RUN.LOG"}, run);
    std::string log = ReadFile(small + "/RUN.LOG");
    host_faults::Unmount(small);

    EXPECT_EQ(r.exitCode, 101) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "sweepo: error 101 on D:\\RUN.LOG = " + small + "/RUN.LOG")) << r.err;
    std::size_t deleted = 0, onStandardError = 0;
    for (const std::string& file : files) {
      if (Exists(tree + "/" + file)) continue;
      ++deleted;
      std::string name = file.substr(file.rfind('/') + 1);
      std::string dosPath = "C:\\" + file;
      if (std::size_t slash = dosPath.find('/'); slash != std::string::npos) dosPath[slash] = '\\';
      bool named = Has(r.err, "sweepo: deleted (its log line may be lost): " + dosPath + " = " + tree + "/" + file + "\n");
      if (named) ++onStandardError;
      EXPECT_TRUE(named || Has(log, golden::LogFileLine(name, 1, golden::Remark::File))) << file << "\n" << r.err;
    }
    EXPECT_GT(deleted, 0u);
    EXPECT_GT(onStandardError, 0u) << r.err;
    EXPECT_TRUE(Has(r.err, "sweepo: the log failed; it may lack the lines of ")) << r.err;
  }
}

}  // namespace
