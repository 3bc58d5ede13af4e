// The DOS file services on real trees: path resolution, the DOS codes of the
// host's failures (missing names, permissions as the unprivileged user, a
// read-only and a full file system), files by name, text and byte files.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos_services.h"
#include "platform/files.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Runs `body` in a forked child, as the unprivileged user when asked, and
// returns what it returned (the child's exit code); 250 and up when the child
// could not be set up, 128 + n when it died of signal n.
int InChild(const std::function<int()>& body, bool asNobody, unsigned alarmSeconds = 20) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(alarmSeconds);
    if (asNobody) {
      if (::setgroups(0, nullptr) != 0) _exit(250);
      if (::setresgid(65534, 65534, 65534) != 0) _exit(251);
      if (::setresuid(65534, 65534, 65534) != 0) _exit(252);
    }
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool MountTmpfs(const std::string& where, const char* options) {
  MakeDirs(where);
  return host_faults::MountTmpfs(where, options);
}

// Writes a text file line by line; the first failure's status, or 0.
uint16_t WriteTextLines(const std::string& dosPath, const std::vector<std::string>& lines) {
  TextFile file;
  uint16_t status = CreateTextFile(file, dosPath);
  if (status != 0) return status;
  for (const std::string& line : lines) {
    if ((status = WriteTextFile(file, line)) != 0) return status;
    if ((status = WriteTextLineEnd(file)) != 0) return status;
  }
  return CloseTextFile(file);
}

// A drive P over tree/drive, with a file next to the root that no path of
// the drive may reach.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tree / "secret.txt", "outside the drive");
    WriteFile(root() + "/a.txt", "a");
    WriteFile(root() + "/Sub/b.txt", "b");
    WriteFile(root() + "/Sub/Deep/c.txt", "c");
    WriteFile(root() + "/twin/x.txt", "lower");
    WriteFile(root() + "/twin/X.TXT", "upper");
    ASSERT_EQ(::symlink((root() + "/Sub").c_str(), (root() + "/link").c_str()), 0);
    ASSERT_EQ(MapDrive('P', root().c_str()), 0);
    ASSERT_EQ(ChangeDirectory("P:\\"), 0);
  }
  std::string root() const { return tree / "drive"; }
  std::string Current(int drive = 0) {
    PathText text;
    EXPECT_EQ(GetCurrentDirectory(drive, text), 0);
    return std::string(text.view());
  }
  TempDir tree;
};

}  // namespace

TEST_F(FilesTest, ResolvesDosPathsBelowTheRootOnly) {
  struct Case {
    const char* path;
    uint16_t status;
  } cases[] = {
      {"P:\\a.txt", 0},
      {"p:\\a.txt", 0},
      {"P:/a.txt", 0},
      {"\\a.txt", 0},
      {"a.txt", 0},
      {"P:a.txt", 0},
      {"P:\\SUB\\B.TXT", 3},               // another spelling is another name
      {"P:\\Sub\\Deep\\C.txt", 2},
      {"P:\\Sub\\Deep\\c.txt", 0},
      {"P:\\Sub\\.\\Deep\\..\\b.txt", 0},
      {"P:\\..\\..\\a.txt", 0},             // ".." stops at the root
      {"P:\\Sub\\..\\..\\..\\Sub\\b.txt", 0},
      {"P:\\..\\secret.txt", 2},            // the file beside the root is not reached
      {"P:\\missing.txt", 2},
      {"P:\\nodir\\a.txt", 3},
      {"P:\\a.txt\\b", 3},
      {"P:\\link\\b.txt", 3},               // a symbolic link is never followed
      {"P:\\twin\\x.txt", 0},
      {"P:\\twin\\X.TXT", 0},
      {"P:\\twin\\X.txt", 2},
      {"Q:\\a.txt", DosInvalidDrive},
      {"1:\\a.txt", DosInvalidDrive},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenStatus(c.path), c.status) << c.path;
}

TEST_F(FilesTest, CurrentDirectoryPerDriveAndDriveSelection) {
  EXPECT_EQ(ChangeDirectory("P:\\sub\\deep"), 3);  // names as the host spells them
  ASSERT_EQ(ChangeDirectory("P:\\Sub\\Deep"), 0);
  EXPECT_EQ(Current(), "P:\\Sub\\Deep");
  EXPECT_EQ(CurrentDriveNumber(), 'P' - 'A' + 1);
  ASSERT_EQ(ChangeDirectory("..\\..\\..\\.."), 0);
  EXPECT_EQ(Current(), "P:\\");
  ASSERT_EQ(ChangeDirectory("Sub"), 0);
  EXPECT_EQ(Current(), "P:\\Sub");

  // Failures leave the current directory as it was.
  EXPECT_EQ(ChangeDirectory("P:\\link"), 3);
  EXPECT_EQ(ChangeDirectory("P:\\a.txt"), 3);
  EXPECT_EQ(ChangeDirectory("P:\\nothing"), 3);
  EXPECT_EQ(ChangeDirectory("Q:"), DosInvalidDrive);
  EXPECT_EQ(Current(), "P:\\Sub");

  // Each drive keeps its own; a bare letter and colon selects the drive.
  TempDir other;
  MakeDirs(other / "Work");
  ASSERT_EQ(MapDrive('E', other.path().c_str()), 0);
  EXPECT_EQ(Current('E' - 'A' + 1), "E:\\");
  ASSERT_EQ(ChangeDirectory("E:\\Work"), 0);
  EXPECT_EQ(CurrentDriveNumber(), 5);
  EXPECT_EQ(Current(), "E:\\Work");
  EXPECT_EQ(Current('P' - 'A' + 1), "P:\\Sub");
  ASSERT_EQ(ChangeDirectory("P:"), 0);
  EXPECT_EQ(Current(), "P:\\Sub");
  PathText unmapped;
  EXPECT_EQ(GetCurrentDirectory('Q' - 'A' + 1, unmapped), DosInvalidDrive);

  EXPECT_GT(DiskSize(0), 0);
  EXPECT_GT(DiskSize(5), 0);
  EXPECT_EQ(DiskSize('Q' - 'A' + 1), -1);
  EXPECT_EQ(DriveRoot(5), other.path());
  EXPECT_TRUE(DriveRoot('Q' - 'A' + 1).empty());

  // A mapping to no directory is refused and changes nothing.
  EXPECT_EQ(MapDrive('E', (other / "missing").c_str()), 3);
  WriteFile(other / "file", "");
  EXPECT_EQ(MapDrive('E', (other / "file").c_str()), 3);
  EXPECT_EQ(DriveRoot(5), other.path());
}

TEST_F(FilesTest, DriveHoldingAHostPathIsTheDeepestRoot) {
  ASSERT_EQ(MapDrive('N', (root() + "/Sub").c_str()), 0);
  MakeDirs(tree / "drivex");
  ASSERT_EQ(::symlink((root() + "/Sub/Deep").c_str(), (tree / "to-deep").c_str()), 0);
  struct Case {
    std::string path;
    int drive;
  } cases[] = {
      {root(), 'P' - 'A' + 1},                  // a root holds itself
      {root() + "/a.txt", 'P' - 'A' + 1},
      {root() + "/twin", 'P' - 'A' + 1},
      {root() + "/Sub", 'N' - 'A' + 1},         // the deeper root wins
      {root() + "/Sub/Deep/c.txt", 'N' - 'A' + 1},
      {root() + "/Sub/missing/x", 'N' - 'A' + 1},  // compared as named where it does not exist
      {tree / "to-deep", 'N' - 'A' + 1},        // a link is the directory it names
      {tree / "drivex", 0},                     // a name that only begins like the root
      {tree / "secret.txt", 0},
      {"/", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveHoldingHostPath(c.path), c.drive) << c.path;
  ASSERT_EQ(MapDrive('Z', "/"), 0);
  EXPECT_EQ(DriveHoldingHostPath(tree / "secret.txt"), 'Z' - 'A' + 1);
  EXPECT_EQ(DriveHoldingHostPath(root() + "/a.txt"), 'P' - 'A' + 1);
}

TEST_F(FilesTest, DirectoryIsEnteredOnlyWhereItsSearchPatternFits) {
  // 16 levels of 250-character names below the root, then one whose length
  // decides: "P:\\", the names with their backslashes and "\\*.*" fit a path
  // with a last name of 73 characters, not of 74.
  std::string name(250, 'n');
  int fd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string dos = "P:";
  for (int level = 0; level < 16; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    dos += "\\" + name;
  }
  struct Case {
    std::size_t last;
    uint16_t status;
  } cases[] = {{73, 0}, {74, 3}};
  for (const Case& c : cases) {
    std::string last(c.last, 'x');
    ASSERT_EQ(::mkdirat(fd, last.c_str(), 0755), 0);
    std::string path = dos + "\\" + last;
    EXPECT_EQ(DirectoryPathFits(path.size()), c.status == 0) << c.last;
    EXPECT_EQ(ChangeDirectory(path), c.status) << c.last;
    if (c.status != 0) continue;
    EXPECT_EQ(Current(), path);
    SearchRecord record;
    EXPECT_EQ(FindFirst(path + "\\*.*", AttrAnyEntry, record), 0);
    FindClose(record);
  }
  ::close(fd);
}

TEST_F(FilesTest, DeleteTakesTheEntryFoundAndNothingElse) {
  // A link is removed as itself, never its target.
  WriteFile(root() + "/target.txt", "t");
  ASSERT_EQ(::symlink("target.txt", (root() + "/alias").c_str()), 0);
  EXPECT_EQ(DeleteFoundEntry("P:\\", "alias"), 0);
  EXPECT_FALSE(Exists(root() + "/alias"));
  EXPECT_EQ(ReadFile(root() + "/target.txt"), "t");

  // A directory is not deleted as a file.
  EXPECT_EQ(DeleteFoundEntry("P:\\", "Sub"), 5);
  EXPECT_TRUE(Exists(root() + "/Sub/b.txt"));

  // In a subdirectory, by exactly its name: the other spelling stays.
  EXPECT_EQ(DeleteFoundEntry("P:\\twin\\", "X.TXT"), 0);
  EXPECT_FALSE(Exists(root() + "/twin/X.TXT"));
  EXPECT_EQ(ReadFile(root() + "/twin/x.txt"), "lower");

  // A search that does not read the current directory has nothing to check
  // its place in the drive by: nothing is deleted through it.
  ASSERT_EQ(ChangeDirectory("P:\\"), 0);
  SearchRecord record;
  ASSERT_EQ(FindFirst("P:\\Sub\\Deep\\*.*", 0, record), 0);
  while (record.Name.view() != "c.txt") ASSERT_EQ(FindNext(record), 0);
  EXPECT_EQ(DeleteFoundFile(record), 3);
  FindClose(record);
  EXPECT_TRUE(Exists(root() + "/Sub/Deep/c.txt"));
}

TEST_F(FilesTest, DirectoriesTheUserMayNotEnterGive86) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run the cases as the unprivileged user";
  struct Case {
    const char* name;
    mode_t mode;
    uint16_t status;
  } cases[] = {
      {"open", 0755, 0},
      {"locked", 0700, DosInvalidPassword},    // neither read nor search
      {"readonly", 0744, DosInvalidPassword},  // read, but no search
      {"searchonly", 0711, DosInvalidPassword},  // search, but no read
  };
  for (const Case& c : cases) {
    MakeDirs(root() + "/" + c.name + "/inner");
    ::chmod((root() + "/" + c.name).c_str(), c.mode);
  }
  for (const Case& c : cases) {
    std::string path = std::string("P:\\") + c.name;
    int got = InChild([&] { return ChangeDirectory(path); }, true);
    EXPECT_EQ(got, c.status) << c.name;
  }
  // Files the user may not create or remove: access denied.
  int created = InChild(
      [] {
        TextFile file;
        return CreateTextFile(file, "P:\\Sub\\new.log");
      },
      true);
  EXPECT_EQ(created, 5);
  EXPECT_FALSE(Exists(root() + "/Sub/new.log"));
  EXPECT_EQ(InChild([] { return DeleteFoundEntry("P:\\", "a.txt"); }, true), 5);
  EXPECT_TRUE(Exists(root() + "/a.txt"));
  // A name missing in a directory that may be searched but not read is a
  // missing path, also where a typed path would look for another spelling.
  // The portable build cannot open a directory for lookups only, so such a
  // directory cannot be passed through there: it is one that may not be
  // entered, and a file in it may not be created.
  if (PortableBuild) {
    EXPECT_EQ(InChild([] { return ChangeDirectory("P:\\searchonly\\missing"); }, true), DosInvalidPassword);
    return;
  }
  EXPECT_EQ(InChild([] { return ChangeDirectory("P:\\searchonly\\missing"); }, true), 3);
  int typed = InChild(
      [] {
        TextFile file;
        return CreateTextFile(file, "P:\\searchonly\\missing\\run.log");
      },
      true);
  EXPECT_EQ(typed, 3);
}

TEST_F(FilesTest, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string ro = tree / "ro";
  if (!MountTmpfs(ro, "size=1m")) GTEST_SKIP() << "mount -t tmpfs was refused here";
  WriteFile(ro + "/old.bak", "old");
  if (!host_faults::RemountReadOnly(ro, "size=1m")) {
    host_faults::Unmount(ro);
    GTEST_SKIP() << "a read-only remount was refused here";
  }
  ASSERT_EQ(MapDrive('R', ro.c_str()), 0);
  EXPECT_EQ(DeleteFoundEntry("R:\\", "old.bak"), 150);
  TextFile file;
  EXPECT_EQ(CreateTextFile(file, "R:\\run.log"), 150);
  EXPECT_EQ(OpenStatus("R:\\old.bak"), 0);
  EXPECT_EQ(ReadFile(ro + "/old.bak"), "old");
  host_faults::Unmount(ro);
}

TEST_F(FilesTest, FullDiskIsAShortWriteOfTheTextFile) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string full = tree / "full";
  if (!MountTmpfs(full, "size=64k")) GTEST_SKIP() << "mount -t tmpfs was refused here";
  ASSERT_EQ(MapDrive('F', full.c_str()), 0);
  TextFile file;
  ASSERT_EQ(CreateTextFile(file, "F:\\run.log"), 0);
  std::string line(1000, 'x');
  uint16_t status = 0;
  for (int i = 0; i < 1000 && status == 0; ++i) status = WriteTextFile(file, line);
  uint16_t closed = CloseTextFile(file);
  EXPECT_EQ(status != 0 ? status : closed, 101);
  host_faults::Unmount(full);
}

TEST_F(FilesTest, TextFilesByteForByte) {
  ASSERT_EQ(WriteTextLines("P:\\Sub\\run.log", {"first line", "", "Processing SubDir:P:\\Sub\\"}), 0);
  EXPECT_EQ(ReadFile(root() + "/Sub/run.log"), "first line\r\n\r\nProcessing SubDir:P:\\Sub\\\r\n");

  // An existing file is emptied; more than a buffer's worth arrives whole,
  // in order. The directories of a typed path may be spelled in another
  // case, the file itself is the one of the spelling typed: another
  // spelling's file is never emptied in its stead.
  std::vector<std::string> many;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    many.push_back("line " + std::to_string(i));
    expected += many.back() + "\r\n";
  }
  ASSERT_EQ(WriteTextLines("P:\\SUB\\run.log", many), 0);
  EXPECT_EQ(ReadFile(root() + "/Sub/run.log"), expected);
  ASSERT_EQ(WriteTextLines("P:\\SUB\\RUN.LOG", {"new"}), 0);
  EXPECT_EQ(ReadFile(root() + "/Sub/run.log"), expected);
  EXPECT_EQ(ReadFile(root() + "/Sub/RUN.LOG"), "new\r\n");

  // Buffered until a flush; while open it is never deleted.
  TextFile file;
  ASSERT_EQ(CreateTextFile(file, "P:\\open.log"), 0);
  ASSERT_EQ(WriteTextFile(file, "pending"), 0);
  EXPECT_EQ(ReadFile(root() + "/open.log"), "");
  ASSERT_EQ(FlushTextFile(file), 0);
  EXPECT_EQ(ReadFile(root() + "/open.log"), "pending");
  EXPECT_EQ(DeleteFoundEntry("P:\\", "open.log"), 2);
  EXPECT_TRUE(Exists(root() + "/open.log"));
  ASSERT_EQ(CloseTextFile(file), 0);
  EXPECT_EQ(WriteTextFile(file, "after close"), 6);

  // The final name is never followed as a link; a missing directory is a
  // missing path.
  ASSERT_EQ(::symlink((tree / "secret.txt").c_str(), (root() + "/trap.log").c_str()), 0);
  EXPECT_NE(CreateTextFile(file, "P:\\trap.log"), 0);
  EXPECT_EQ(ReadFile(tree / "secret.txt"), "outside the drive");
  EXPECT_EQ(CreateTextFile(file, "P:\\nodir\\run.log"), 3);
  EXPECT_EQ(CreateTextFile(file, "P:\\Sub"), 5);
}

TEST_F(FilesTest, ByteFiles) {
  std::string contents;
  for (int i = 0; i < 1000; ++i) contents += static_cast<char>('A' + i % 26);
  WriteFile(root() + "/view.txt", contents);

  ByteFile file;
  EXPECT_EQ(OpenByteFile(file, "P:\\VIEW.TXT"), 2);
  ASSERT_EQ(OpenByteFile(file, "P:\\view.txt"), 0);
  uint8_t block[600];
  std::size_t count = 0;
  ASSERT_EQ(ReadBlock(file, block, sizeof block, count), 0);
  EXPECT_EQ(count, 600u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), count), contents.substr(0, 600));
  ASSERT_EQ(ReadBlock(file, block, sizeof block, count), 0);
  EXPECT_EQ(count, 400u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), count), contents.substr(600));
  ASSERT_EQ(ReadBlock(file, block, sizeof block, count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(CloseByteFile(file), 0);
  EXPECT_EQ(ReadBlock(file, block, sizeof block, count), 6);

  EXPECT_EQ(OpenByteFile(file, "P:\\none.txt"), 2);
  EXPECT_EQ(OpenByteFile(file, "P:\\Sub"), 5);

  // A FIFO and a link open as empty files, without waiting for a writer.
  ASSERT_EQ(::mkfifo((root() + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("view.txt", (root() + "/alias").c_str()), 0);
  for (const char* name : {"P:\\pipe", "P:\\alias"}) {
    int got = InChild(
        [name] {
          ByteFile empty;
          if (OpenByteFile(empty, name) != 0) return 1;
          uint8_t buffer[600];
          std::size_t n = 99;
          if (ReadBlock(empty, buffer, sizeof buffer, n) != 0 || n != 0) return 3;
          return CloseByteFile(empty) == 0 ? 0 : 4;
        },
        false, 5);
    EXPECT_EQ(got, 0) << name << " (14 + 128: it blocked)";
  }
}

TEST(PackedTime, PackAndUnpackAreInverse) {
  struct Case {
    DateTime time;
    uint32_t packed;
  } cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000},
      {{1995, 12, 24, 18, 30, 44}, (15u << 25) | (12u << 21) | (24u << 16) | (18u << 11) | (30u << 5) | 22u},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackTime(c.time), c.packed) << c.time.Year;
    DateTime back;
    UnpackTime(c.packed, back);
    EXPECT_EQ(back.Year, c.time.Year);
    EXPECT_EQ(back.Month, c.time.Month);
    EXPECT_EQ(back.Day, c.time.Day);
    EXPECT_EQ(back.Hour, c.time.Hour);
    EXPECT_EQ(back.Minute, c.time.Minute);
    EXPECT_EQ(back.Second, c.time.Second);
  }
}
