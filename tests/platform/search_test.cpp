// The directory search on real trees: what it returns, in which order, what
// it leaves out, the entries' facts, and that it reads the current directory
// through the kept handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos_services.h"
#include "platform/files.h"
#include "support/expected_texts.h"
#include "support/host_faults.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// Every entry a search returns, in its order; directories with a trailing
// "/".
std::vector<std::string> Search(const std::string& pattern, uint8_t mask = AttrAnyEntry) {
  std::vector<std::string> names;
  SearchRecord record;
  uint16_t status = FindFirst(pattern, mask, record);
  while (status == 0) {
    std::string name(record.Name.view());
    if (EntryIsDirectory(record)) name += "/";
    names.push_back(name);
    status = FindNext(record);
  }
  EXPECT_EQ(status, DosNoMoreFiles) << pattern;
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Finds one entry by name; false when the search does not return it.
bool FindEntry(const std::string& directory, const std::string& name, SearchRecord& found,
               uint8_t mask = AttrAnyEntry) {
  uint16_t status = FindFirst(directory + "*.*", mask, found);
  while (status == 0) {
    if (found.Name.view() == name) return true;
    status = FindNext(found);
  }
  return false;
}

bool TryMountTmpfs(const std::string& where, const char* options) {
  MakeDirs(where);
  return host_faults::MountTmpfs(where, options);
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MapDrive('S', tree.path().c_str()), 0);
    ASSERT_EQ(ChangeDirectory("S:\\"), 0);
  }
  TempDir tree;
};

}  // namespace

TEST_F(SearchTest, DotsOnlyBelowTheRootAndFirst) {
  WriteFile(tree / "a.txt", "a");
  WriteFile(tree / "sub/b.txt", "b");
  WriteFile(tree / "sub/c.txt", "c");
  MakeDirs(tree / "sub/deeper");

  EXPECT_EQ(Sorted(Search("S:\\*.*")), (std::vector<std::string>{"a.txt", "sub/"}));

  std::vector<std::string> below = Search("S:\\sub\\*.*");
  ASSERT_EQ(below.size(), 5u);
  EXPECT_EQ(below[0], "./");
  EXPECT_EQ(below[1], "../");
  EXPECT_EQ(Sorted({below.begin() + 2, below.end()}), (std::vector<std::string>{"b.txt", "c.txt", "deeper/"}));

  // The same through the current directory, given bare and with a slash.
  ASSERT_EQ(ChangeDirectory("S:\\sub"), 0);
  EXPECT_EQ(Search("*.*"), below);
  EXPECT_EQ(Search("S:/sub/*"), below);

  // An empty root has no entry at all.
  TempDir empty;
  ASSERT_EQ(MapDrive('T', empty.path().c_str()), 0);
  SearchRecord record;
  EXPECT_EQ(FindFirst("T:\\*.*", AttrAnyEntry, record), DosNoMoreFiles);
  EXPECT_EQ(record.Slot, -1);
}

TEST_F(SearchTest, LeavesOutWhatTheDosViewCannotHoldAndNeverEntersLinks) {
  TempDir outside;
  WriteFile(outside / "precious.bak", "keep");
  WriteFile(tree / "plain.bak", "x");
  WriteFile(tree / "back\\slash.bak", "x");
  WriteFile(tree / "colon:name.bak", "x");
  WriteFile(tree / "ctl\x01name.bak", "x");
  WriteFile(tree / "del\x7fname.bak", "x");
  ASSERT_EQ(::symlink(outside.path().c_str(), (tree / "linkdir").c_str()), 0);
  ASSERT_EQ(::symlink("plain.bak", (tree / "linkfile").c_str()), 0);

  EXPECT_EQ(Sorted(Search("S:\\*.*")), (std::vector<std::string>{"linkdir", "linkfile", "plain.bak"}));

  // A link to a directory is a file entry with its own facts, and it cannot
  // be entered or looked through.
  SearchRecord link;
  ASSERT_TRUE(FindEntry("S:\\", "linkdir", link));
  EXPECT_FALSE(EntryIsDirectory(link));
  EXPECT_EQ(EntryAttributes(link) & (AttrDirectory | AttrSystem | AttrArchive), 0);
  EXPECT_EQ(EntrySize(link), outside.path().size());
  FindClose(link);
  EXPECT_EQ(ChangeDirectory("S:\\linkdir"), 3);
  SearchRecord through;
  EXPECT_EQ(FindFirst("S:\\linkdir\\*.*", AttrAnyEntry, through), 3);
  EXPECT_EQ(OpenStatus("S:\\linkdir\\precious.bak"), 3);
  EXPECT_EQ(DeleteFoundEntry("S:\\linkdir\\", "precious.bak"), 3);
  EXPECT_TRUE(Exists(outside / "precious.bak"));
}

// Names are read in blocks of bytes: every length from one byte to five
// words of eight, and a byte the DOS view cannot hold at every place of each
// of those names.
TEST_F(SearchTest, NamesOfEveryLengthAreReadWholeAndBadBytesAnywhereLeaveThemOut) {
  std::vector<std::string> expected;
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
    WriteFile(tree / name, "x");
    expected.push_back(name);
  }
  const char bad[] = {'\x01', '\x1f', '\x7f', '\\', ':'};
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char b : bad) {
        std::string name(length, 'q');
        name[at] = b;
        WriteFile(tree / name, "x");
      }
    }
  }
  EXPECT_EQ(Sorted(Search("S:\\*.*")), Sorted(expected));
}

TEST_F(SearchTest, MountPointInsideTheTreeIsLeftOut) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
  WriteFile(tree / "before.txt", "x");
  if (!TryMountTmpfs(tree / "mnt", "size=1m")) GTEST_SKIP() << "mount -t tmpfs was refused here";
  WriteFile(tree / "mnt/inside.bak", "x");
  // Where the descent refuses every mount by itself, the search need not
  // look at each directory: it may return the mount point, which then
  // cannot be entered, searched or deleted in.
  std::vector<std::string> found = Sorted(Search("S:\\*.*"));
  EXPECT_TRUE(found == (std::vector<std::string>{"before.txt"}) ||
              found == (std::vector<std::string>{"before.txt", "mnt/"}));
  SearchRecord through;
  EXPECT_EQ(FindFirst("S:\\mnt\\*.*", AttrAnyEntry, through), 3);
  EXPECT_EQ(ChangeDirectory("S:\\mnt"), 3);
  EXPECT_EQ(OpenStatus("S:\\mnt\\inside.bak"), 3);
  EXPECT_EQ(DeleteFoundEntry("S:\\mnt\\", "inside.bak"), 3);
  EXPECT_TRUE(Exists(tree / "mnt/inside.bak"));
  host_faults::Unmount(tree / "mnt");
}

TEST_F(SearchTest, AttributesSizeAndMask) {
  WriteFile(tree / "normal.txt", "12345");
  WriteFile(tree / "readonly.txt", "1");
  ::chmod((tree / "readonly.txt").c_str(), 0444);
  WriteFile(tree / ".hidden", "");
  ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
  MakeDirs(tree / "dir");
  MakeDirs(tree / ".hiddendir");
  // A sparse file beyond 32 bits.
  int handle = ::open((tree / "big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(::ftruncate(handle, off_t{5} << 30), 0);
  ::close(handle);

  struct Case {
    const char* name;
    uint8_t attributes;
    uint64_t size;
  } cases[] = {
      {"normal.txt", AttrArchive, 5},
      {"readonly.txt", AttrArchive | AttrReadOnly, 1},
      {".hidden", AttrArchive | AttrHidden, 0},
      {"pipe", AttrSystem, 0},
      {"dir", AttrDirectory, 0},
      {".hiddendir", AttrDirectory | AttrHidden, 0},
      {"big.bin", AttrArchive, uint64_t{5} << 30},
  };
  for (const Case& c : cases) {
    SearchRecord record;
    ASSERT_TRUE(FindEntry("S:\\", c.name, record)) << c.name;
    EXPECT_EQ(EntryAttributes(record), c.attributes) << c.name;
    EXPECT_EQ(EntrySize(record), c.size) << c.name;
    FindClose(record);
  }

  // Normal files always; the others only with their bit in the mask.
  struct MaskCase {
    uint8_t mask;
    std::vector<std::string> names;
  } masks[] = {
      {0, {"big.bin", "normal.txt", "readonly.txt"}},
      {AttrReadOnly | AttrArchive, {"big.bin", "normal.txt", "readonly.txt"}},
      {AttrHidden, {".hidden", "big.bin", "normal.txt", "readonly.txt"}},
      {AttrSystem, {"big.bin", "normal.txt", "pipe", "readonly.txt"}},
      {AttrDirectory, {"big.bin", "dir/", "normal.txt", "readonly.txt"}},
      {AttrAnyEntry,
       {".hidden", ".hiddendir/", "big.bin", "dir/", "normal.txt", "pipe", "readonly.txt"}},
  };
  for (const MaskCase& m : masks) EXPECT_EQ(Sorted(Search("S:\\*.*", m.mask)), m.names) << int(m.mask);

  // "*" is "*.*"; the search matches nothing else, the caller matches names.
  EXPECT_EQ(Sorted(Search("S:\\*", 0)), (std::vector<std::string>{"big.bin", "normal.txt", "readonly.txt"}));
  for (const char* other : {"S:\\*.TXT", "S:\\normal.txt", "S:\\?ig.*"}) {
    SearchRecord record;
    EXPECT_EQ(FindFirst(other, AttrAnyEntry, record), 2) << other;
    EXPECT_EQ(record.Slot, -1) << other;
  }
}

TEST_F(SearchTest, TimesPackLocalWithTheDosClamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint32_t expected;
  } cases[] = {
      {2021, 6, 15, 13, 45, 31, (41u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u},
      {1980, 1, 1, 0, 0, 0, (1u << 21) | (1u << 16)},
      {1975, 3, 3, 3, 3, 3, (1u << 21) | (1u << 16)},
      {1970, 1, 1, 0, 0, 0, (1u << 21) | (1u << 16)},
      {2107, 12, 31, 23, 59, 59, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
      {2150, 7, 1, 12, 0, 0, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
  };
  for (const Case& c : cases) {
    std::string name = std::string("t") + std::to_string(c.year);
    WriteFile(tree / name, "");
    struct tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_sec = c.second;
    local.tm_isdst = -1;
    struct timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimes((tree / name).c_str(), times), 0);
    SearchRecord record;
    ASSERT_TRUE(FindEntry("S:\\", name, record));
    EXPECT_EQ(EntryTime(record), c.expected) << name;
    FindClose(record);
  }
}

TEST_F(SearchTest, CurrentDirectoryIsServedByItsKeptHandle) {
  WriteFile(tree / "sub/one.bak", "1");
  WriteFile(tree / "sub/two.bak", "2");
  ASSERT_EQ(ChangeDirectory("S:\\sub"), 0);
  // The directory is renamed and its old name taken by another one: the
  // current directory is still the one entered.
  ASSERT_EQ(::rename((tree / "sub").c_str(), (tree / "moved").c_str()), 0);
  WriteFile(tree / "sub/decoy.bak", "decoy");

  std::vector<std::string> names = Search("S:\\sub\\*.*");
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"../", "./", "one.bak", "two.bak"}));
  EXPECT_EQ(DeleteFoundEntry("S:\\sub\\", "one.bak"), 0);
  EXPECT_FALSE(Exists(tree / "moved/one.bak"));
  EXPECT_TRUE(Exists(tree / "sub/decoy.bak"));
  EXPECT_EQ(DeleteFoundEntry("S:\\sub\\", "decoy.bak"), 2);
  EXPECT_TRUE(Exists(tree / "sub/decoy.bak"));

  // Back up through the handle kept from before: the root again.
  ASSERT_EQ(ChangeDirectory(".."), 0);
  PathText current;
  ASSERT_EQ(GetCurrentDirectory(0, current), 0);
  EXPECT_EQ(current.view(), "S:\\");
  EXPECT_EQ(Sorted(Search("S:\\*.*")), (std::vector<std::string>{"moved/", "sub/"}));
}

TEST_F(SearchTest, NestedSearchesOverADeepTreeAndAnAbandonedOne) {
  // A search stays open at every level while the levels below are read,
  // as the walk does; deeper than any fixed small table of searches.
  const int depth = 300;
  std::string host = tree.path();
  for (int i = 0; i < depth; ++i) {
    host += "/d";
    MakeDirs(host);
    WriteFile(host + "/f.bak", "x");
  }
  std::vector<SearchRecord> records(depth + 1);
  std::string dos = "S:\\";
  int files = 0;
  for (int level = 0; level <= depth; ++level) {
    ASSERT_EQ(FindFirst(dos + "*.*", AttrAnyEntry, records[level]), 0) << level;
    bool sawDirectory = false;
    do {
      std::string_view name = records[level].Name.view();
      if (name == "f.bak") ++files;
      if (name == "d") {
        sawDirectory = true;
        break;
      }
    } while (FindNext(records[level]) == 0);
    if (!sawDirectory) break;
    dos += "d\\";
    ASSERT_EQ(ChangeDirectory(dos.substr(0, dos.size() - 1)), 0) << level;
  }
  // Going up with the searches still open: each level's search stays
  // usable, returns the rest of its entries and ends normally.
  for (int level = depth - 1; level >= 0; --level) {
    ASSERT_EQ(ChangeDirectory(".."), 0);
    uint16_t status;
    while ((status = FindNext(records[level])) == 0)
      if (records[level].Name.view() == "f.bak") ++files;
    EXPECT_EQ(status, DosNoMoreFiles) << level;
  }
  EXPECT_EQ(files, depth);
  // An abandoned search of a directory that is left keeps working until it
  // is closed, and closing it does not disturb the directory left for.
  ASSERT_EQ(ChangeDirectory("S:\\d"), 0);
  SearchRecord abandoned;
  ASSERT_EQ(FindFirst("S:\\d\\*.*", AttrAnyEntry, abandoned), 0);
  ASSERT_EQ(ChangeDirectory("S:\\"), 0);
  EXPECT_EQ(FindNext(abandoned), 0);
  FindClose(abandoned);
  EXPECT_EQ(Sorted(Search("S:\\*.*")), (std::vector<std::string>{"d/"}));
  EXPECT_EQ(ChangeDirectory("S:\\d\\d"), 0);
  EXPECT_EQ(Search("*.*").size(), 4u);
}

// The searches take their memory as the walk goes deeper: the program starts
// and walks a deep tree within 64 MiB of address space (what the host gives
// the process, libraries and all).
TEST(SearchMemory, TheProgramRunsInSixtyFourMebibytesOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
  RunResult version = RunProgram({"sh", "-c", "ulimit -v 65536 && exec \"$0\" --version", SweepoBinary()});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_NE(version.out.find("SWEEPO"), std::string::npos) << version.out;

  // 300 levels, a file to delete on each: 300 searches open at once.
  TempDir tree;
  std::string host = tree.path();
  for (int level = 0; level < 300; ++level) {
    host += "/d";
    MakeDirs(host);
    WriteFile(host + "/f.bak", "x");
  }
  RunOptions inTree;
  inTree.workingDirectory = tree.path();
  RunResult walk =
      RunProgram({"sh", "-c", "ulimit -v 65536 && exec \"$0\" --drive \"C=$1\" C:", SweepoBinary(), tree.path()}, inTree);
  EXPECT_EQ(walk.exitCode, 0) << walk.err;
  EXPECT_NE(walk.out.find(golden::FilesRow(300)), std::string::npos) << walk.out;
  EXPECT_FALSE(Exists(host + "/f.bak"));
#endif
}
