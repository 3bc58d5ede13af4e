// Text files, byte files and the Win32 error table of the Windows host
// services.
#include <gtest/gtest.h>
#include <windows.h>

#include "files_fixture.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

using TextFiles = DriveTree;

TEST_F(TextFiles, TheLogIsWrittenWithCarriageReturnsAndLineFeedsAndEmptiedWhenItExists) {
  // The old text is longer than what the test writes, so a create that only overwrote from the
  // start would leave its tail behind and fail the whole-file compare.
  MakeFile(Tree.Path("logs\\SWEEPO.LOG"), "an older and longer log that must go");
  TextFile log;
  ASSERT_EQ(CreateTextFile(log, "Q:\\logs\\SWEEPO.LOG"), 0);
  ASSERT_EQ(WriteTextFile(log, "Processing SubDir:Q:\\"), 0);
  ASSERT_EQ(WriteTextLineEnd(log), 0);
  ASSERT_EQ(WriteTextFile(log, "second"), 0);
  ASSERT_EQ(WriteTextLineEnd(log), 0);
  // The log is still open when it is read back below, so text left in a buffer would be missing
  // from the file.
  ASSERT_EQ(FlushTextFile(log), 0);
  EXPECT_EQ(ReadWholeFile(Tree.Path("logs\\SWEEPO.LOG")), "Processing SubDir:Q:\\\r\nsecond\r\n");
  // The open log is never deleted, whatever its name.
  ASSERT_EQ(ChangeDirectory("Q:\\logs"), 0);
  SearchRecord record;
  ASSERT_TRUE(FindEntry("Q:\\logs\\", "SWEEPO.LOG", record));
  EXPECT_TRUE(EntryIsProtected(record));
  // The delete is refused with 2, file not found, the same code as for an entry that has changed
  // or gone since it was found.
  EXPECT_EQ(DeleteFoundFile(record), 2);
  FindClose(record);
  // The refused delete must leave the open log usable: this text lands after the second line, and
  // has no line end because WriteTextLineEnd is not called.
  ASSERT_EQ(WriteTextFile(log, "third"), 0);
  ASSERT_EQ(CloseTextFile(log), 0);
  EXPECT_EQ(ReadWholeFile(Tree.Path("logs\\SWEEPO.LOG")), "Processing SubDir:Q:\\\r\nsecond\r\nthird");
  // The folders of a path typed in another case are the same folders. Its
  // file's name in another case is the same file only where the folder does
  // not tell case apart; where it does (wine over a POSIX host) the file of
  // the other spelling is never emptied.
  uint16_t status = CreateTextFile(log, "q:\\LOGS\\sweepo.log");
  if (status == 0) {
    ASSERT_EQ(CloseTextFile(log), 0);
    EXPECT_EQ(ReadWholeFile(Tree.Path("logs\\SWEEPO.LOG")), "");
  } else {
    EXPECT_EQ(status, 5);
    EXPECT_EQ(ReadWholeFile(Tree.Path("logs\\SWEEPO.LOG")), "Processing SubDir:Q:\\\r\nsecond\r\nthird");
  }
  // Only the folders are in another case here, so the create must succeed on either kind of host.
  // Nothing is written before the close, which leaves an empty file.
  ASSERT_EQ(CreateTextFile(log, "q:\\LOGS\\SWEEPO.LOG"), 0);
  ASSERT_EQ(CloseTextFile(log), 0);
  EXPECT_EQ(ReadWholeFile(Tree.Path("logs\\SWEEPO.LOG")), "");
}

TEST_F(TextFiles, OnlyARegularFileIsWrittenAndAReservedNameIsAFile) {
  MakeFolder(Tree.Path("folder.log"));
  // The same object goes through three failed creates and is then used for real files, so a failed
  // create must leave it ready for another try.
  TextFile file;
  EXPECT_EQ(CreateTextFile(file, "Q:\\folder.log"), 5);
  // The missing thing is the folder, not the file, so the code is 3, path not found, and not 2.
  EXPECT_EQ(CreateTextFile(file, "Q:\\missing\\x.log"), 3);
  // A second colon would name an alternate stream of x.log on NTFS, and such a name is refused
  // with 5.
  EXPECT_EQ(CreateTextFile(file, "Q:\\x.log:stream"), 5);
  // NUL and CON in a directory are files of those names, never the devices.
  for (const char* name : {"NUL", "CON", "aux.log"}) {
    // Each file gets its own name as its text. The NUL device would accept the write and keep
    // nothing, so reading the name back shows that a file on the disk took it.
    ASSERT_EQ(CreateTextFile(file, std::string("Q:\\") + name), 0) << name;
    ASSERT_EQ(WriteTextFile(file, name), 0);
    ASSERT_EQ(CloseTextFile(file), 0);
    EXPECT_EQ(ReadWholeFile(Tree.Path(name)), name);
  }
  // The same for a host path (the list's).
  TextFile list;
  // The loop above left a file NUL holding its own name. This create empties it, so only the
  // listed line remains.
  ASSERT_EQ(CreateHostTextFile(list, Tree.Path("NUL")), 0);
  ASSERT_EQ(WriteTextFile(list, "listed"), 0);
  ASSERT_EQ(WriteTextLineEnd(list), 0);
  ASSERT_EQ(CloseTextFile(list), 0);
  EXPECT_EQ(ReadWholeFile(Tree.Path("NUL")), "listed\r\n");
  EXPECT_EQ(CreateHostTextFile(list, Tree.Path("folder.log")), 5);
  EXPECT_EQ(CreateHostTextFile(list, Tree.Path("missing\\list.txt")), 3);
  // One file is never two text files.
  TextFile first, second;
  ASSERT_EQ(CreateHostTextFile(first, Tree.Path("both.txt")), 0);
  // One create uses the host path and the other the Q: path, so comparing the two path texts would
  // not show that they mean the same file.
  EXPECT_EQ(CreateTextFile(second, "Q:\\both.txt"), 5);
  ASSERT_EQ(CloseTextFile(first), 0);
}

TEST_F(TextFiles, NeverThroughALinkAtItsName) {
  ScratchTree outside;
  MakeFile(outside.Path("target.txt"), "not the log's");
  MakeFile(outside.Path("absent.txt"), "removed once linked to");
  std::string how, danglingHow;
  // The last argument receives the way the link was made, which RemoveLink needs at the end to
  // take it away again.
  bool link = MakeSymbolicLink(Tree.Path("linked.log"), outside.Path("target.txt"), false, how);
  bool dangling = MakeSymbolicLink(Tree.Path("dangling.log"), outside.Path("absent.txt"), false, danglingHow);
  ::DeleteFileW(LongPath(outside.Path("absent.txt")).c_str());
  if (!link) GTEST_SKIP() << "this host makes no file links";
  TextFile file;
  EXPECT_EQ(CreateTextFile(file, "Q:\\linked.log"), 5);
  EXPECT_EQ(CreateHostTextFile(file, Tree.Path("linked.log")), 5);
  EXPECT_EQ(ReadWholeFile(outside.Path("target.txt")), "not the log's");
  ByteFile bytes;
  ASSERT_EQ(OpenByteFile(bytes, "Q:\\linked.log"), 0);
  uint8_t block[600];
  // Starting at 1 shows that ReadBlock itself stores the 0, and that the count is not just left
  // untouched.
  std::size_t count = 1;
  EXPECT_EQ(ReadBlock(bytes, block, sizeof block, count), 0);
  EXPECT_EQ(count, 0u);  // a link opens as an empty file
  EXPECT_EQ(CloseByteFile(bytes), 0);
  if (dangling) {
    EXPECT_EQ(CreateTextFile(file, "Q:\\dangling.log"), 5);
    // A create that followed the dangling link would bring its missing target into being outside
    // the drive.
    EXPECT_FALSE(Exists(outside.Path("absent.txt")));
    RemoveLink(Tree.Path("dangling.log"), danglingHow);
  }
  RemoveLink(Tree.Path("linked.log"), how);
}

using ByteFiles = DriveTree;

TEST_F(ByteFiles, AFileIsReadInBlocksAndADirectoryIsRefused) {
  std::string bytes;
  // The pattern repeats every 251 bytes, which does not divide the block size: blocks of 600 start
  // with the values 0, 98 and 196, so a block read twice or out of order changes the result.
  for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<char>(i % 251));
  MakeFile(Tree.Path("data.bin"), bytes);
  MakeFile(Tree.Path("CON"), "a file named CON");
  MakeFolder(Tree.Path("folder"));
  ByteFile file;
  ASSERT_EQ(OpenByteFile(file, "Q:\\data.bin"), 0);
  std::string read;
  uint8_t block[600];
  std::size_t count = 0;
  // The end of the file is a successful read of 0 bytes, not an error. With full blocks the counts
  // run 600, 600, 300 and 0.
  do {
    ASSERT_EQ(ReadBlock(file, block, sizeof block, count), 0);
    read.append(reinterpret_cast<const char*>(block), count);
  } while (count > 0);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(CloseByteFile(file), 0);

  ASSERT_EQ(OpenByteFile(file, "Q:\\CON"), 0);
  ASSERT_EQ(ReadBlock(file, block, sizeof block, count), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), count), "a file named CON");
  EXPECT_EQ(CloseByteFile(file), 0);

  EXPECT_EQ(OpenByteFile(file, "Q:\\folder"), 5);
  // The last part of the path decides the code: a missing file in an existing folder gives 2, a
  // missing folder on the way gives 3.
  EXPECT_EQ(OpenByteFile(file, "Q:\\missing.bin"), 2);
  EXPECT_EQ(OpenByteFile(file, "Q:\\missing\\x.bin"), 3);
}

TEST(HostErrors, Win32ErrorsAsDosCodes) {
  struct Case {
    int Win32;
    // The same Win32 error can give different codes by operation: file not found is 2 for File but
    // 3 for Path, and access denied is 5 for File but 86 for EnterDirectory.
    HostOperation Operation;
    uint16_t Dos;
  } cases[] = {
      {0, HostOperation::File, 0},
      {ERROR_FILE_NOT_FOUND, HostOperation::File, 2},
      {ERROR_FILE_NOT_FOUND, HostOperation::Path, 3},
      {ERROR_PATH_NOT_FOUND, HostOperation::File, 3},
      {ERROR_BAD_PATHNAME, HostOperation::File, 3},
      {ERROR_FILENAME_EXCED_RANGE, HostOperation::Path, 3},
      {ERROR_DIRECTORY, HostOperation::EnterDirectory, 3},
      {ERROR_TOO_MANY_OPEN_FILES, HostOperation::File, 4},
      {ERROR_ACCESS_DENIED, HostOperation::File, 5},
      {ERROR_ACCESS_DENIED, HostOperation::EnterDirectory, 86},
      {ERROR_INVALID_HANDLE, HostOperation::Write, 6},
      {ERROR_NOT_ENOUGH_MEMORY, HostOperation::File, 8},
      {ERROR_OUTOFMEMORY, HostOperation::File, 8},
      {ERROR_INVALID_DRIVE, HostOperation::Path, 15},
      {ERROR_NOT_SAME_DEVICE, HostOperation::File, 17},
      {ERROR_NO_MORE_FILES, HostOperation::Path, 18},
      {ERROR_SHARING_VIOLATION, HostOperation::File, 32},
      {ERROR_LOCK_VIOLATION, HostOperation::Write, 33},
      {ERROR_WRITE_PROTECT, HostOperation::File, 150},
      {ERROR_WRITE_PROTECT, HostOperation::Write, 150},
      {ERROR_NOT_READY, HostOperation::Path, 152},
      {ERROR_DISK_FULL, HostOperation::Write, 101},
      {ERROR_HANDLE_DISK_FULL, HostOperation::Write, 101},
      {ERROR_BROKEN_PIPE, HostOperation::Write, 101},
      {ERROR_CRC, HostOperation::File, 162},
      {ERROR_IO_DEVICE, HostOperation::Write, 162},
      {ERROR_FILE_EXISTS, HostOperation::File, 5},
      {ERROR_DIR_NOT_EMPTY, HostOperation::File, 5},
      {ERROR_INVALID_PARAMETER, HostOperation::File, 162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFor(c.Win32, c.Operation), c.Dos) << "Win32 error " << c.Win32;
    // DosErrorFor also records the pair it translated. It is read back before the next case
    // replaces it, and error 0 is recorded like the others.
    HostErrorRecord last = LastHostError();
    EXPECT_EQ(last.HostError, c.Win32);
    EXPECT_EQ(last.DosCode, c.Dos);
  }
}

}  // namespace
