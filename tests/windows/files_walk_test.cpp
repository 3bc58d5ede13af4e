// The drives, the directory search and the deletes of the Windows host
// services, on real trees in the temporary folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "files_fixture.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

// Sets only the last write time, given as local time and stored as the universal time that file
// times use. A failed assertion in here ends this helper alone; the calling test runs on.
void SetLocalWriteTime(const std::string& path, WORD year, WORD month, WORD day, WORD hour, WORD minute,
                       WORD second) {
  // The third field of SYSTEMTIME is the day of the week, which stands before the day of the month
  // and is left 0.
  SYSTEMTIME local{year, month, 0, day, hour, minute, second, 0};
  SYSTEMTIME universal;
  ASSERT_TRUE(::TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal));
  FILETIME when;
  ASSERT_TRUE(::SystemTimeToFileTime(&universal, &when));
  // The right to write attributes is enough to set times, and the backup flag lets a folder be
  // opened as well as a file.
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &when));
  ::CloseHandle(file);
}

// Gives an existing file a length without writing its contents. It is marked sparse first so that
// gigabytes need hardly any disk space; that result is not checked, as the length can be set
// without it.
void SetSize(const std::string& path, uint64_t size) {
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  ASSERT_TRUE(::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end));
  ::CloseHandle(file);
}

DateTime Unpacked(uint32_t packed) {
  DateTime stamp;
  UnpackTime(packed, stamp);
  return stamp;
}

// Names are compared with their case, and a second entry of the same name replaces the first.
// Duplicates are therefore invisible here, and tests that care count the vector instead.
std::map<std::string, FoundEntry> ByName(const std::vector<FoundEntry>& entries) {
  std::map<std::string, FoundEntry> byName;
  for (const FoundEntry& entry : entries) byName[entry.Name] = entry;
  return byName;
}

using Search = DriveTree;

TEST_F(Search, AttributesSizesDatesAndTheDotsOfASubdirectory) {
  MakeFile(Tree.Path("plain.txt"), "hello");
  MakeFile(Tree.Path("hidden.bak"), "h", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(Tree.Path("readonly.bak"), "r", FILE_ATTRIBUTE_READONLY);
  MakeFile(Tree.Path("system.sys"), "s", FILE_ATTRIBUTE_SYSTEM);
  MakeFile(Tree.Path("archive.bak"), "a", FILE_ATTRIBUTE_ARCHIVE);
  MakeFile(Tree.Path("big.bin"), "");
  // 5 GiB is 5,368,709,120 bytes. A size cut to 32 bits would come out as 1 GiB, so the check
  // below needs the high half to be kept.
  SetSize(Tree.Path("big.bin"), 5ull << 30);
  MakeFile(Tree.Path("sub\\inner.tmp"), "inner");
  MakeFile(Tree.Path("old.txt"));
  MakeFile(Tree.Path("future.txt"));
  // The second is even because packed DOS time counts seconds in steps of two; 6 survives the
  // round trip, 7 would not.
  SetLocalWriteTime(Tree.Path("plain.txt"), 2001, 2, 3, 4, 5, 6);
  SetLocalWriteTime(Tree.Path("old.txt"), 1975, 6, 1, 12, 0, 0);
  SetLocalWriteTime(Tree.Path("future.txt"), 2150, 6, 1, 12, 0, 0);

  std::vector<FoundEntry> root = SearchAll("Q:\\");
  std::map<std::string, FoundEntry> found = ByName(root);
  // A root has no "." and "..".
  EXPECT_EQ(found.count("."), 0u);
  // The map is asked with count because indexing it would insert an empty entry for the missing
  // name.
  EXPECT_EQ(found.count(".."), 0u);
  // Eight files and the folder sub, counted in the vector so that an entry reported twice would
  // show.
  ASSERT_EQ(root.size(), 9u);
  // The real attribute bits, as the host has them.
  for (const auto& [name, entry] : found) {
    // The mask 0x37 keeps read-only (1), hidden (2), system (4), directory (0x10) and archive
    // (0x20). Higher Windows bits, such as the sparse one on big.bin, have no place in a DOS
    // attribute.
    EXPECT_EQ(entry.Attr, AttributesOf(Tree.Path(name)) & 0x37) << name;
  }
  // The archive bit is left out of the mask since Windows may set it on a new file by itself.
  EXPECT_EQ(found["hidden.bak"].Attr & (AttrHidden | AttrReadOnly | AttrSystem), AttrHidden);
  EXPECT_EQ(found["readonly.bak"].Attr & (AttrHidden | AttrReadOnly | AttrSystem), AttrReadOnly);
  EXPECT_EQ(found["system.sys"].Attr & (AttrHidden | AttrReadOnly | AttrSystem), AttrSystem);
  EXPECT_EQ(found["archive.bak"].Attr, AttrArchive);
  EXPECT_EQ(found["sub"].Attr & AttrDirectory, AttrDirectory);
  EXPECT_EQ(found["plain.txt"].Size, 5u);
  EXPECT_EQ(found["big.bin"].Size, 5ull << 30);
  EXPECT_EQ(found["sub"].Size, 0u);

  DateTime plain = Unpacked(found["plain.txt"].Time);
  EXPECT_EQ((std::vector<int>{plain.Year, plain.Month, plain.Day, plain.Hour, plain.Minute, plain.Second}),
            (std::vector<int>{2001, 2, 3, 4, 5, 6}));
  DateTime old = Unpacked(found["old.txt"].Time);
  // Packed time starts in 1980, so the 1975 stamp becomes the first moment it can hold, not a
  // wrapped date.
  EXPECT_EQ((std::vector<int>{old.Year, old.Month, old.Day, old.Hour, old.Minute, old.Second}),
            (std::vector<int>{1980, 1, 1, 0, 0, 0}));
  DateTime future = Unpacked(found["future.txt"].Time);
  // The year has seven bits, so 1980 + 127 = 2107 is the last one. A later stamp becomes the final
  // two-second step of that year.
  EXPECT_EQ((std::vector<int>{future.Year, future.Month, future.Day, future.Hour, future.Minute, future.Second}),
            (std::vector<int>{2107, 12, 31, 23, 59, 58}));

  // Without the hidden, system and directory bits in the mask, only the
  // normal and read-only entries.
  std::vector<std::string> plainOnly;
  // With a mask of 0, three of the nine entries drop out: hidden.bak, system.sys and sub. The
  // read-only and archive bits never exclude an entry.
  for (const FoundEntry& entry : SearchAll("Q:\\", 0)) plainOnly.push_back(entry.Name);
  std::sort(plainOnly.begin(), plainOnly.end());
  EXPECT_EQ(plainOnly, (std::vector<std::string>{"archive.bak", "big.bin", "future.txt", "old.txt", "plain.txt",
                                                 "readonly.bak"}));

  // A subdirectory: "." and ".." first, then its entries.
  std::vector<FoundEntry> sub = SearchAll("Q:\\sub\\");
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].Name, ".");
  EXPECT_EQ(sub[1].Name, "..");
  EXPECT_EQ(sub[0].Attr & AttrDirectory, AttrDirectory);
  EXPECT_EQ(sub[2].Name, "inner.tmp");
  EXPECT_EQ(sub[2].Size, 5u);
}

TEST_F(Search, ManyEntriesComeInBatchesEachOnce) {
  // More names than one 64 KiB batch holds.
  for (int i = 0; i < 1500; ++i) MakeFile(Tree.Path("sub\\entry-with-a-long-name-" + std::to_string(i) + ".bak"));
  // Even the shortest of these names has 28 characters, 56 bytes in UTF-16, so 1500 of them take
  // at least 84,000 bytes against the 65,536 of one batch.
  ASSERT_EQ(ChangeDirectory("Q:\\sub"), 0);
  std::vector<FoundEntry> found = SearchAll("Q:\\sub\\");
  // The 1500 files, "." and "..".
  ASSERT_EQ(found.size(), 1502u);
  std::vector<std::string> names;
  for (const FoundEntry& entry : found) names.push_back(entry.Name);
  // The count alone would pass if one name came twice and another was lost at a batch boundary.
  // Sorting puts equal names side by side, where unique can find them.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  // The kept handle is read again from its start by the next search.
  EXPECT_EQ(SearchAll("Q:\\sub\\").size(), 1502u);
}

TEST_F(Search, DrivesRootsAndCurrentDirectories) {
  MakeFile(Tree.Path("sub\\deeper\\file.txt"));
  EXPECT_EQ(DriveRoot(TreeDrive).empty(), false);
  EXPECT_EQ(DriveHoldingHostPath(Tree.Path("sub\\deeper\\file.txt")), TreeDrive);
  // Either separator, any case.
  std::string slashed = Tree.Path("SUB/Deeper");
  for (char& c : slashed) c = c == '\\' ? '/' : static_cast<char>(::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(DriveHoldingHostPath(slashed), TreeDrive);
  // The tree lies inside the temporary folder, so the folder above a mapped root must not count as
  // part of the drive.
  EXPECT_NE(DriveHoldingHostPath(TempFolder()), TreeDrive);
  EXPECT_GT(DiskSize(TreeDrive), 0);
  // Drive 0 stands for the current drive, here the tree's.
  EXPECT_EQ(DiskSize(0), DiskSize(TreeDrive));
  // A letter that is neither a real drive nor mapped.
  DWORD letters = ::GetLogicalDrives();
  for (int drive = 1; drive <= 26; ++drive) {
    // Bit 0 of the mask is A:, so drive 3, C:, is bit 2. The first free letter is enough; when
    // every letter is taken, the loop checks nothing.
    if (drive == TreeDrive || (letters & (DWORD{1} << (drive - 1)))) continue;
    EXPECT_EQ(DiskSize(drive), -1) << drive;
    EXPECT_TRUE(DriveRoot(drive).empty());
    EXPECT_EQ(ChangeDirectory(std::string(1, static_cast<char>('A' + drive - 1)) + ":"), 15);
    break;
  }

  PathText current;
  ASSERT_EQ(ChangeDirectory("Q:\\sub\\deeper"), 0);
  ASSERT_EQ(GetCurrentDirectory(0, current), 0);
  EXPECT_EQ(current.view(), "Q:\\sub\\deeper");
  EXPECT_EQ(CurrentDriveNumber(), TreeDrive);
  EXPECT_TRUE(CurrentDirectoryInPlace());
  // ".." never climbs above the root.
  ASSERT_EQ(ChangeDirectory("..\\..\\..\\..\\sub"), 0);
  // From Q:\sub\deeper two steps up reach the root, the other two stay there, and then sub is
  // entered.
  ASSERT_EQ(GetCurrentDirectory(TreeDrive, current), 0);
  EXPECT_EQ(current.view(), "Q:\\sub");
  ASSERT_EQ(ChangeDirectory(".."), 0);
  ASSERT_EQ(GetCurrentDirectory(0, current), 0);
  EXPECT_EQ(current.view(), "Q:\\");
  EXPECT_EQ(ChangeDirectory("Q:\\missing"), 3);
  // A file in the place of a directory gives the same code as a missing one.
  EXPECT_EQ(ChangeDirectory("Q:\\sub\\deeper\\file.txt"), 3);
}

TEST_F(Search, TheWorkingDirectoryIsTheCurrentDriveAndDirectoryAtStart) {
  MakeFolder(Tree.Path("work\\place"));
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the first assertion on the results. A failure then cannot leave later tests standing in a
  // folder of this tree.
  wchar_t before[MAX_PATH + 1];
  ::GetCurrentDirectoryW(MAX_PATH + 1, before);
  ASSERT_TRUE(::SetCurrentDirectoryW(Wide(Tree.Path("work\\place")).c_str()));
  // SetUpDrives takes the current drive and directory from the working directory, so it must run
  // after the change above.
  uint16_t status = SetUpDrives();
  int drive = CurrentDriveNumber();
  PathText current;
  GetCurrentDirectory(0, current);
  ::SetCurrentDirectoryW(before);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(drive, TreeDrive);
  EXPECT_EQ(current.view(), "Q:\\work\\place");
}

using Delete = DriveTree;

TEST_F(Delete, AReadOnlyHiddenSystemFileHasItsBitsClearedAndGoes) {
  MakeFile(Tree.Path("sub\\keep.txt"));
  MakeFile(Tree.Path("sub\\guarded.bak"), "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // DeleteFoundFile works only for a search of the current directory, so the folder is entered
  // before the entry is looked up.
  ASSERT_EQ(ChangeDirectory("Q:\\sub"), 0);
  SearchRecord record;
  ASSERT_TRUE(FindEntry("Q:\\sub\\", "guarded.bak", record));
  EXPECT_EQ(DeleteFoundFile(record), 0);
  FindClose(record);
  EXPECT_FALSE(Exists(Tree.Path("sub\\guarded.bak")));
  EXPECT_TRUE(Exists(Tree.Path("sub\\keep.txt")));
}

TEST_F(Delete, AFileLockedByAnotherHandleIsRefusedWithItsAttributesKept) {
  MakeFile(Tree.Path("locked.bak"), "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // Opened without letting anyone delete it, as a running program holds
  // its files.
  HANDLE holder = ::CreateFileW(LongPath(Tree.Path("locked.bak")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  SearchRecord record;
  ASSERT_TRUE(FindEntry("Q:\\", "locked.bak", record));
  // The sharing violation, which ends the walk through the exit handler.
  EXPECT_EQ(DeleteFoundFile(record), 32);
  EXPECT_EQ(LastHostError().HostError, ERROR_SHARING_VIOLATION);
  FindClose(record);
  ::CloseHandle(holder);
  EXPECT_TRUE(Exists(Tree.Path("locked.bak")));
  // The mask 0x07 covers read-only, hidden and system; the result must still be 3, the first two.
  // A refused delete may not leave the file stripped of them.
  EXPECT_EQ(AttributesOf(Tree.Path("locked.bak")) & 0x07, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
}

TEST_F(Delete, AFailedDeletePutsTheAttributesBack) {
  MakeFile(Tree.Path("mapped.bak"), "mapped contents", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  // A file mapped into memory may be opened for deleting, but not deleted.
  HANDLE file = ::CreateFileW(LongPath(Tree.Path("mapped.bak")).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Windows refuses to delete a file while a mapping of it exists, although its handle shares
  // deleting. That lets the open succeed and makes the delete itself the step that fails.
  ASSERT_NE(mapping, nullptr);
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  SearchRecord record;
  ASSERT_TRUE(FindEntry("Q:\\", "mapped.bak", record));
  // The status is only kept here and is checked after the view, the mapping and the file are
  // released, so a failed check cannot leave them open.
  uint16_t status = DeleteFoundFile(record);
  FindClose(record);
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
  ::CloseHandle(file);
  if (status == 0 && !Exists(Tree.Path("mapped.bak"))) GTEST_SKIP() << "this host deletes a mapped file";
  EXPECT_EQ(status, 5);
  ASSERT_TRUE(Exists(Tree.Path("mapped.bak")));
  // Read-only and hidden must be back after the failure, even if they were cleared for the
  // attempt.
  EXPECT_EQ(AttributesOf(Tree.Path("mapped.bak")) & 0x07, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN});
}

TEST_F(Delete, OnlyTheFileWhoseFactsWereReadIsDeleted) {
  MakeFile(Tree.Path("replaced.bak"), "checked");
  MakeFile(Tree.Path("vanished.bak"), "gone");
  MakeFile(Tree.Path("protected.bak"), "x");
  // Another file under the name now, as an editor saving by rename leaves
  // it.
  SearchRecord replaced;
  ASSERT_TRUE(FindEntry("Q:\\", "replaced.bak", replaced));
  MakeFile(Tree.Path("other.tmp"), "never checked, longer");
  ASSERT_TRUE(::MoveFileExW(LongPath(Tree.Path("other.tmp")).c_str(), LongPath(Tree.Path("replaced.bak")).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
  // The name still exists but now belongs to a file with other facts than the record holds, so the
  // answer is 2 and the new file stays.
  EXPECT_EQ(DeleteFoundFile(replaced), 2);
  FindClose(replaced);
  EXPECT_EQ(ReadWholeFile(Tree.Path("replaced.bak")), "never checked, longer");

  // One removed by someone else meanwhile.
  SearchRecord vanished;
  ASSERT_TRUE(FindEntry("Q:\\", "vanished.bak", vanished));
  ASSERT_TRUE(::DeleteFileW(LongPath(Tree.Path("vanished.bak")).c_str()));
  EXPECT_EQ(DeleteFoundFile(vanished), 2);
  FindClose(vanished);

  // Only a search that reads the kept handle of the current directory may
  // delete: a second search of it at the same time has its own handle.
  SearchRecord first, second;
  ASSERT_TRUE(FindEntry("Q:\\", "protected.bak", first));
  ASSERT_TRUE(FindEntry("Q:\\", "protected.bak", second));
  // The code is 3 and not 2: the entry is unchanged, but this search does not read through the
  // kept handle.
  EXPECT_EQ(DeleteFoundFile(second), 3);
  FindClose(second);
  FindClose(first);
  EXPECT_TRUE(Exists(Tree.Path("protected.bak")));

  // A changed attribute is another fact than the rules saw.
  SearchRecord changed;
  ASSERT_TRUE(FindEntry("Q:\\", "protected.bak", changed));
  // Name, size and contents stay the same, so the attribute is the only thing that can give the
  // change away.
  ASSERT_TRUE(::SetFileAttributesW(LongPath(Tree.Path("protected.bak")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(DeleteFoundFile(changed), 2);
  FindClose(changed);
  EXPECT_TRUE(Exists(Tree.Path("protected.bak")));

  // A directory is never deleted as a file.
  MakeFolder(Tree.Path("folder.bak"));
  SearchRecord folder;
  ASSERT_TRUE(FindEntry("Q:\\", "folder.bak", folder));
  EXPECT_EQ(DeleteFoundFile(folder), 5);
  FindClose(folder);
  EXPECT_TRUE(Exists(Tree.Path("folder.bak")));
}

TEST_F(Delete, NamesWin32ReservesAreFilesFoundAndDeletedAsThemselves) {
  // Win32 takes NUL.bak, CON, aux.txt and COM1 for devices in many paths, and strips a last dot or
  // blank. Each must be reached under exactly the name it has in the folder.
  const std::vector<std::string> reserved = {"NUL.bak", "CON", "aux.txt", "COM1", "trailing.", "blank "};
  for (const std::string& name : reserved) MakeFile(Tree.Path("odd\\" + name), "file " + name);
  // This is the file a delete of "trailing." would hit if the dot were stripped; the last check of
  // the test makes sure it is still there.
  MakeFile(Tree.Path("odd\\trailing"), "the name without the dot");
  ASSERT_EQ(ChangeDirectory("Q:\\odd"), 0);
  std::map<std::string, FoundEntry> found = ByName(SearchAll("Q:\\odd\\"));
  for (const std::string& name : reserved) {
    ASSERT_EQ(found.count(name), 1u) << name;
    // The text is "file " and the name, so NUL.bak has 5 + 7 = 12 bytes. A size from another file
    // or from a device would differ.
    EXPECT_EQ(found[name].Size, 5u + name.size()) << name;
  }
  for (const std::string& name : reserved) {
    SearchRecord record;
    ASSERT_TRUE(FindEntry("Q:\\odd\\", name, record)) << name;
    EXPECT_EQ(DeleteFoundFile(record), 0) << name;
    FindClose(record);
    EXPECT_FALSE(Exists(Tree.Path("odd\\" + name))) << name;
  }
  EXPECT_EQ(ReadWholeFile(Tree.Path("odd\\trailing")), "the name without the dot");
}

TEST_F(Delete, PathsLongerThanMaxPathAreServedWhole) {
  std::string below;
  std::string dos = "Q:";
  for (int level = 0; level < 5; ++level) {
    // Each name has 8 + 36 = 44 characters. With the separators, five of them make a DOS path of 2
    // + 5 * 45 = 227 characters.
    std::string name = "level-" + std::to_string(level) + "-" + std::string(36, 'd');
    below += (below.empty() ? "" : "\\") + name;
    dos += "\\" + name;
  }
  MakeFile(Tree.Path(below + "\\deep.bak"), "deep");
  // The levels and the file name give 233 characters, and the tree's own path must supply the
  // rest. Without this check a short temporary folder would let the test pass without a long path.
  ASSERT_GT(Tree.Path(below + "\\deep.bak").size(), size_t{MAX_PATH});
  ASSERT_EQ(ChangeDirectory(dos), 0);
  PathText current;
  GetCurrentDirectory(0, current);
  EXPECT_EQ(current.view(), dos);
  EXPECT_TRUE(CurrentDirectoryInPlace());
  SearchRecord record;
  ASSERT_TRUE(FindEntry(dos + "\\", "deep.bak", record));
  EXPECT_EQ(DeleteFoundFile(record), 0);
  FindClose(record);
  EXPECT_FALSE(Exists(Tree.Path(below + "\\deep.bak")));
  // A directory whose DOS path would not fit a path is not entered.
  std::string tooLong = dos + "\\" + std::string(PathCapacity - dos.size(), 'x');
  // The path is one character over PathCapacity: the DOS path, a separator and the filler. The
  // folder is really made, so the refusal below comes from the length and not from a missing
  // directory.
  MakeFolder(Tree.Path(below + "\\" + tooLong.substr(dos.size() + 1)));
  EXPECT_EQ(ChangeDirectory(tooLong), 3);
}

TEST_F(Delete, ADirectoryHeldByTheWalkIsNotMovedOutFromUnderIt) {
  ScratchTree outside;
  MakeFile(Tree.Path("sub\\inner.bak"), "inner");
  ASSERT_EQ(ChangeDirectory("Q:\\sub"), 0);
  SearchRecord record;
  ASSERT_TRUE(FindEntry("Q:\\sub\\", "inner.bak", record));
  BOOL moved = ::MoveFileExW(LongPath(Tree.Path("sub")).c_str(), LongPath(outside.Path("sub")).c_str(), 0);
  // The error is read at once, since the printing below may change it. It means something only
  // when the move failed.
  DWORD error = ::GetLastError();
  std::printf("moving a directory the walk holds: %s (error %lu)\n", moved ? "moved" : "refused", error);
  if (!moved) {
    // The kept handles do not share deleting: the move is refused, and the
    // chain stands.
    EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;
    EXPECT_TRUE(CurrentDirectoryInPlace());
    // The refused move must not harm the search either: the record found before it can still be
    // deleted.
    EXPECT_EQ(DeleteFoundFile(record), 0);
    EXPECT_FALSE(Exists(Tree.Path("sub\\inner.bak")));
  } else {
    // A host that lets it move: the chain is found broken and nothing is
    // deleted outside the tree.
    EXPECT_FALSE(CurrentDirectoryInPlace());
    // The record was found before the move, yet the delete still notices that the directory has
    // left its place, and answers 3 as for a search that may not delete.
    EXPECT_EQ(DeleteFoundFile(record), 3);
    EXPECT_TRUE(Exists(outside.Path("sub\\inner.bak")));
  }
  FindClose(record);
  // Leaves sub before the two trees are cleaned up, so that it is no longer held as the current
  // directory.
  ASSERT_EQ(ChangeDirectory("Q:\\"), 0);
}

// A junction: a mount-point reparse point on an empty directory.
bool MakeJunction(const std::string& link, const std::string& target) {
  if (!::CreateDirectoryW(LongPath(link).c_str(), nullptr)) return false;
  // A directory can be opened only with the backup flag; the reparse flag opens the directory
  // itself and not what it may point to.
  HANDLE directory = ::CreateFileW(LongPath(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  // The substitute name is the one the system follows and needs the NT prefix; the print name is
  // only for display and stays a plain path.
  std::wstring substitute = L"\\??\\" + Wide(target);
  std::wstring print = Wide(target);
  // Eight bytes of header, four 16-bit fields, then both names with their terminators. For the
  // target C:\t the names have 8 and 4 characters, so the buffer is 16 + 14 * 2 = 44 bytes.
  std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * 2);
  auto put16 = [&](std::size_t at, uint16_t value) { std::memcpy(buffer.data() + at, &value, 2); };
  uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length leaves out the 8-byte header: 36 in the example of 44.
  put16(4, static_cast<uint16_t>(buffer.size() - 8));
  put16(8, 0);
  put16(10, static_cast<uint16_t>(substitute.size() * 2));
  // Name offsets count from byte 16, where the names begin. In the example the substitute name
  // takes 16 bytes and its terminator 2, so the print name has offset 18 and is copied to byte 34.
  put16(12, static_cast<uint16_t>(substitute.size() * 2 + 2));
  put16(14, static_cast<uint16_t>(print.size() * 2));
  std::memcpy(buffer.data() + 16, substitute.c_str(), substitute.size() * 2 + 2);
  std::memcpy(buffer.data() + 16 + substitute.size() * 2 + 2, print.c_str(), print.size() * 2 + 2);
  DWORD returned = 0;
  BOOL set = ::DeviceIoControl(directory, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                               nullptr, 0, &returned, nullptr);
  ::CloseHandle(directory);
  // Without this a failed attempt would leave an ordinary empty directory under the link's name.
  // The handle has to be closed first.
  if (!set) ::RemoveDirectoryW(LongPath(link).c_str());
  return set != 0;
}

TEST_F(Delete, ReparsePointsAreNeverEnteredAndALinkGoesAsItself) {
  ScratchTree outside;
  MakeFile(outside.Path("victim.bak"), "outside the drive");
  MakeFile(outside.Path("inside\\deep.bak"), "outside too");
  // The three kinds are made independently, and each is checked only where the host could make it.
  // The test is skipped only when none could be made.
  bool junction = MakeJunction(Tree.Path("junction"), outside.Root);
  std::string directoryHow, fileHow;
  bool directoryLink = MakeSymbolicLink(Tree.Path("dirlink"), outside.Root, true, directoryHow);
  bool fileLink = MakeSymbolicLink(Tree.Path("filelink.bak"), outside.Path("victim.bak"), false, fileHow);
  std::printf("this host made: junction %s, directory symbolic link %s, file symbolic link %s\n",
              junction ? "yes" : "no", directoryLink ? directoryHow.c_str() : "no",
              fileLink ? fileHow.c_str() : "no");
  if (!junction && !directoryLink && !fileLink) GTEST_SKIP() << "this host makes no reparse points";
  std::map<std::string, FoundEntry> found = ByName(SearchAll("Q:\\"));
  if (junction) {
    // A link to a directory is left out of the search altogether, so a walk has no entry to
    // descend into.
    EXPECT_EQ(found.count("junction"), 0u);
    EXPECT_EQ(ChangeDirectory("Q:\\junction"), 3);
  }
  if (directoryLink) {
    EXPECT_EQ(found.count("dirlink"), 0u);
    EXPECT_EQ(ChangeDirectory("Q:\\dirlink"), 3);
    // The link is now in the middle of the path and the last folder is a real one, so checking
    // only the last part would let this through.
    EXPECT_EQ(ChangeDirectory("Q:\\dirlink\\inside"), 3);
  }
  if (fileLink) {
    ASSERT_EQ(found.count("filelink.bak"), 1u);
    // A link to a file is listed, and as a file, so it can be deleted like one.
    EXPECT_EQ(found["filelink.bak"].Attr & AttrDirectory, 0);
    SearchRecord record;
    ASSERT_TRUE(FindEntry("Q:\\", "filelink.bak", record));
    uint16_t status = DeleteFoundFile(record);
    FindClose(record);
    if (fileHow == "CreateSymbolicLinkW") {
      // The link is removed as itself.
      EXPECT_EQ(status, 0);
      EXPECT_FALSE(Exists(Tree.Path("filelink.bak")));
    } else {
      // Wine would remove the target through its host's link, which it
      // shows as a plain file: the link is skipped as another file.
      EXPECT_EQ(status, 2);
    }
  }
  // Whatever the host could make and whatever the delete answered, both files outside must be
  // intact.
  EXPECT_EQ(ReadWholeFile(outside.Path("victim.bak")), "outside the drive");
  EXPECT_EQ(ReadWholeFile(outside.Path("inside\\deep.bak")), "outside too");
  // The links are taken away one by one before the trees go, each in the way it was made, so that
  // the cleanup of the drive meets no way out of it.
  if (junction) RemoveLink(Tree.Path("junction"), "junction");
  if (directoryLink) RemoveLink(Tree.Path("dirlink"), directoryHow);
  if (fileLink) RemoveLink(Tree.Path("filelink.bak"), fileHow);
}

}  // namespace
