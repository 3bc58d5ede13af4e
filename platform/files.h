// The DOS file, disk and clock services on a POSIX host and on Windows.
//
// On Windows (platform/windows/) the drives are the host's own drive letters,
// each at its root, unless --drive maps a letter to a directory; the current
// drive and directory at start are the host's. Names are looked up without
// case, as Windows does; the attribute bits are the host's own; a directory
// that is a reparse point standing for another place (a junction, a link, a
// mount point) is left out as a mount point is, a file's symbolic link is a
// file entry; the kept directory handles do not let another program move or
// remove their directories while they are kept; a delete clears the file's
// read-only, hidden and system bits on the handle that deletes it (the
// read-only bit stops a delete there) and puts them back when the delete
// fails; a file locked by another program (a sharing violation) is error 32.
// The rest of this header holds alike.
//
// Drives: a drive is a host directory, its root (see Drives below). Paths
// handed to these services are DOS paths of this host: an optional drive
// letter and colon, then names separated by backslashes (a slash is taken as
// a backslash too); a path that starts with a backslash starts at the drive's
// root, any other at the drive's current directory. Names are the host's, case
// kept, and looked up as spelled; only in the path of a text file, which a
// person typed, a directory not found as spelled may be the single entry that
// differs from it only in the case of the letters A to Z. Nothing resolves outside
// a drive's root: ".." never climbs above it and symbolic links are never
// followed.
//
// Every operation that can fail returns a DOS status: 0 on success, else the
// DOS error number (2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 8 not enough memory, 15 invalid drive, 17
// not the same device, 18 no more files, 86 invalid password, i.e. a
// directory that may not be entered), or the run-time codes 100 short read,
// 101 short write (also a full disk), 150 write-protected disk (a read-only
// file system) and 162 general failure (an I/O error).
//
// Deletes, the facts of entries and directory changes go through the
// directory handles that the layer keeps for the current directory of each
// drive, never by resolving a path again, so that a directory renamed or
// replaced during a walk cannot send a delete elsewhere; going back to the
// parent directory uses the handle kept from before. A file is deleted only
// as the entry a search returned (DeleteFoundFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

// Attribute bits of a directory entry.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolumeLabel = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;
constexpr uint8_t AttrAnyEntry = 0x3F;

constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosNoMoreFiles = 18;
constexpr uint16_t DosInvalidDrive = 15;
constexpr uint16_t DosInvalidPassword = 86;

// ---------------------------------------------------------------------------
// Drives

// Maps drive letter `letter` (either case) to the host directory `hostDir`.
// Returns 0, or 3 when the directory does not exist or is not a directory.
// A later mapping of a letter replaces the earlier one.
uint16_t MapDrive(char letter, const char* hostDir);
// Completes the drive table once the host options are read: without a
// mapping of C, drive C is the working directory. The current drive is the
// drive whose root holds the working directory (the deepest such root), its
// current directory the working directory's place below that root; where no
// root holds it, the lowest mapped letter at its root. Returns 0 or a DOS
// status.
uint16_t SetUpDrives();
// The host directory of a drive (1 = A), or an empty view when unmapped.
std::string_view DriveRoot(int driveNumber);
// The drive whose root holds the host path `hostPath` (the deepest such
// root; a root holds itself and everything below it), 1 = A; 0 when no
// drive's root holds it. The path is compared as the host names it, links
// resolved where it exists.
int DriveHoldingHostPath(std::string_view hostPath);

// ---------------------------------------------------------------------------
// Directory search
//
// FindFirst takes a directory followed by "*.*" ("C:\SRC\*.*"; "*" is the
// same) and an attribute mask; FindNext continues. The search returns every
// entry and the caller matches the names: a host's long names are matched by
// the program's own rules, never by the search. Any other final name is
// refused with 2. Normal files are always returned; hidden, system and
// directory entries only when the mask holds their bit. In a subdirectory
// "." and ".." come first; a root has neither. Then the entries in the
// host's order. Left out: mount points (a directory on another mount than its
// drive's root: another file system, or a bind mount of the same one), and
// names the DOS view cannot hold
// (holding "\", ":" or a control character, codes below 32 and 127). A
// symbolic link is a file entry with its own size and date and is never
// entered. There are no volume labels.
//
// The search reads directories in large batches and asks the host for an
// entry's size, date and attributes only when the caller asks for them with
// the Entry... functions below; whether an entry is a directory is known
// without that.
//
// At the end (status 18) or on an error the search releases what it holds.
// A search abandoned before its end must be released with FindClose.

// The host's state of the search at the entry it returned: which of the
// entry's facts it has read and what they were, for the accessors below and
// for the delete. Like the reserved bytes of a DOS search record, its layout
// is the host's own and nothing but the host's search reads or writes it.
struct SearchState {
  alignas(8) unsigned char Bytes[88];
};

struct SearchRecord {
  NameText Name;  // as the host spells it
  // The search's slot (its stream of the directory), -1 when none is held.
  int32_t Slot = -1;
  SearchState State;
};

uint16_t FindFirst(std::string_view pattern, uint8_t mask, SearchRecord& record);
uint16_t FindNext(SearchRecord& record);
void FindClose(SearchRecord& record);

// True when the entry is a directory (from the directory read; no host call).
bool EntryIsDirectory(const SearchRecord& record);
// Attribute byte: directory = a directory; read-only = the owner-write
// permission bit is clear; hidden = the name begins with "."; system = neither
// a regular file, a directory nor a symbolic link (a FIFO, socket or device);
// archive = a regular file. On Windows: the entry's own bits.
uint8_t EntryAttributes(SearchRecord& record);
// The full 64-bit size (0 for a directory).
uint64_t EntrySize(SearchRecord& record);
// The modification time, local, packed as DOS packs it; before 1980 it reads
// as 1 January 1980 0:00:00, after 2107 as 31 December 2107 23:59:58.
uint32_t EntryTime(SearchRecord& record);

// True when the entry's facts (size, date, attributes) could be read. An
// entry that vanished since the directory was read has none: no rule may
// pass it, since its size would read as 0 and its date as 1980.
bool EntryFactsRead(SearchRecord& record);
// EntryFactsRead for an entry that is deleted right after its rules, with
// nothing in between (no prompt, no output, no other call of the host): the
// test of the directory's place comes first and the facts are read after
// it, so that they are the last look at the file before DeleteFoundFile,
// which then neither tests nor looks again. Facts read earlier stay as they
// are, and the delete tests and looks as ever.
bool EntryFactsReadForDelete(SearchRecord& record);

// True for a file that this process must never delete, whatever its name
// and whatever a rule says: a text file it has open (the log) and its own
// program file.
bool EntryIsProtected(SearchRecord& record);

// Deletes the entry that the search returned: by its name exactly as found,
// through the handle the search reads (the current directory of its drive),
// and only while all of this holds:
//   - the directory is still inside its drive: each directory from it up to
//     the drive's root is still in the one above, so that a directory moved
//     out of the tree during the walk is not deleted in;
//   - the name still stands for the file whose facts the search read (the
//     same device and inode, type, permission bits, size and time), so that
//     a file put in its place meanwhile (an editor saving by rename while a
//     prompt waits) was never checked and is not deleted: the name is
//     looked at again right before the delete, unless the facts were that
//     look (EntryFactsReadForDelete, with nothing but the rules since);
//   - it lies on the drive's own mount and is not protected (see
//     EntryIsProtected).
// A symbolic link is removed as itself, never its target. Returns 0; 2 when
// the entry is gone or another file stands under its name now, or its facts
// could not be read (nothing deleted: the walk skips it); 3 when the
// directory has left its drive (the walk ends that directory); 5 for a
// directory, a protected file or a refusal of the host; or another DOS
// status.
uint16_t DeleteFoundFile(SearchRecord& record);

// ---------------------------------------------------------------------------
// Packed date and time: date in the high word. Year = 1980 + bits 25-31,
// month bits 21-24, day bits 16-20, hour bits 11-15, minute bits 5-10,
// second = 2 x bits 0-4.
struct DateTime {
  uint16_t Year;
  uint16_t Month;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
};
void UnpackTime(uint32_t packed, DateTime& dateTime);
uint32_t PackTime(const DateTime& dateTime);

// ---------------------------------------------------------------------------
// Directories

// True when a directory whose DOS path ("C:\SRC\Old", drive letter and all)
// is `length` characters long may be entered and searched: its path with
// the search's "\*.*" behind it fits a path. Nothing is cut to fit: a
// directory whose path does not fit is not entered (ChangeDirectory gives 3).
constexpr std::size_t SearchPatternLength = 4;
constexpr bool DirectoryPathFits(std::size_t length) { return length + SearchPatternLength <= PathCapacity; }

// Changes the current directory; a leading drive letter and colon also makes
// that drive current, and a bare "X:" only selects the drive (15 when it is
// not mapped). Entering a directory the user may not read or search gives 86,
// one whose path does not fit a path (see DirectoryPathFits) 3.
uint16_t ChangeDirectory(std::string_view path);
// The current directory of a drive (0 = the current drive, 1 = A) as letter,
// colon, backslash and path, without a trailing backslash except at the root
// ("C:\", "C:\SRC\Old"). 15 for an unmapped drive.
uint16_t GetCurrentDirectory(int driveNumber, PathText& directory);
// The current drive, 1 = A.
int CurrentDriveNumber();
// True while the current directory still lies where its path says, inside
// its drive: it and each directory above it is still in the one above, up to
// the drive's root. False once it (or a directory above it) was moved out of
// the tree or removed since it was entered: the walk then descends no
// further from it and deletes nothing more in it.
bool CurrentDirectoryInPlace();

// Total bytes of a drive's file system (0 = current, 1 = A), or -1 for an
// unmapped letter.
int64_t DiskSize(int driveNumber);
// True when drive `driveNumber` (1 = A) names a drive that can be walked: a
// mapped letter (drive C always is one); on Windows also a letter of the
// host's own whose drive exists and holds a medium.
bool DriveExists(int driveNumber);

// Clock, local time.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);

// ---------------------------------------------------------------------------
// Byte files: an existing file read one block at a time (the viewer's).
// Opening never blocks: a file that is not a regular file (a FIFO, a device,
// a symbolic link) opens as an empty file. The name is exactly as spelled; a
// directory is refused with 5.

struct ByteFile {
  int Handle = -1;
  bool Empty = false;
};

uint16_t OpenByteFile(ByteFile& file, std::string_view path);
// Reads up to `capacity` bytes (at most 600 are asked for); `count` tells how
// many came (0 at the end of the file, which is not an error).
uint16_t ReadBlock(ByteFile& file, uint8_t* buffer, std::size_t capacity, std::size_t& count);
uint16_t CloseByteFile(ByteFile& file);

// ---------------------------------------------------------------------------
// Text files: created or emptied, written line by line with a carriage return
// and line feed at each line end, buffered, flushed when full, on request, at
// close and when the process ends. The path is one that a person typed: a
// directory on its way missing as spelled may be found in another case; the
// file is the one of the spelling typed, created when missing. Only a regular
// file is ever written: a symbolic link, a FIFO,
// a device or a socket at the final name is refused with 5. A text file that
// is open is never deleted (see DeleteFoundFile).

struct TextFile {
  int Handle = -1;
  int Slot = -1;
};

uint16_t CreateTextFile(TextFile& file, std::string_view path);
// The same for a host path (relative to the working directory), for files
// that the host options name: never through a link at its final name, never
// blocking, and only ever a regular file (anything else is refused with 5
// and left as it is).
uint16_t CreateHostTextFile(TextFile& file, std::string_view hostPath);
uint16_t WriteTextFile(TextFile& file, std::string_view text);
uint16_t WriteTextLineEnd(TextFile& file);
// Writes out what the buffer holds, so that the lines so far are on the disk
// (or its failure is known) now. Returns 0 or a DOS status.
uint16_t FlushTextFile(TextFile& file);
uint16_t CloseTextFile(TextFile& file);
// Writes out every text file's buffer (the process services call it when the
// process ends).
void FlushTextFiles();
