// The drive table: the drives, the chains of kept directory handles and the
// resolution of DOS paths below a drive's root, the same on every host, over
// the host's directory handles. Not for the program.
//
// Each mapped drive keeps a chain of open directory handles from its root
// down to its current directory, one a level. A DOS path is resolved
// lexically first ("." dropped, ".." taking off the last name, never above
// the root) and then by opening its directories one by one below the deepest
// level of the chain that it shares, each as itself (never through a link
// or whatever else stands for another place) and inside the drive's root
// only, as the host's drives file opens them (OpenLevel). A path whose
// directory is the current directory of its drive is served by the kept
// handle without any lookup.
//
// The first part is for the DOS services of every host (drives, search,
// byte and text files); the second is what the table and the host's drives
// file share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/host_directory.h"
#include "platform/text.h"

constexpr int DriveCount = 26;
// The most levels below a root: every level takes a name and a backslash of
// a DOS path of at most PathCapacity characters.
constexpr int DirectoryDepthCapacity = static_cast<int>(PathCapacity / 2) + 1;

enum class NameLookup {
  Exact,    // the name as the host looks it up, nothing else
  AsTyped,  // typed by a person: a missing name may be matched without case
};

// A DOS path taken apart into the directory that holds its final name (open)
// and that name.
struct ResolvedPath {
  int Drive = 0;                              // 1 = A
  HostDirectory DirectoryHandle = NoDirectory;  // kept or opened for this path
  bool OwnsHandle = false;                    // opened for this path: ReleaseResolved closes it
  int KeptLevel = -1;                         // the level of the kept handle in its chain, or -1
  bool AtRoot = false;                        // the directory is the drive's root
  std::size_t NameLength = 0;                 // 0 when the path ends with a backslash or names the root
  char Name[NameCapacity + 1];
};

// Resolves all of `path` but its final name. A final "." or ".." is taken
// into the directory part first. Returns 0, 15 for an unmapped drive, the
// host's status for a drive that cannot be opened, or 3 when a directory on
// the way is missing, not a directory, or a link or mount point that stands
// for another place.
uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved,
                       NameLookup lookup = NameLookup::Exact);
void ReleaseResolved(ResolvedPath& resolved);

// True while levels 1 to `level` of the drive's chain are still inside the
// drive, where their names say (the host's test: ChainLevelInPlace). Asked
// before every delete and every descent. No earlier answer stands for it;
// only where the host is told of the moves of the kept levels does a level
// that has not moved since its last full test need no other.
bool ChainInPlace(int drive, int level);

// Files the layer never deletes: the text files this process has open, and
// the running program's own file (the host's device and inode of a file).
bool IsOpenTextFile(uint64_t device, uint64_t inode);
bool IsProgramFile(uint64_t device, uint64_t inode);

// The handle of a kept directory level is in one of three states:
//   - kept: the chain owns it and no search reads it;
//   - lent: a directory search (its slot in the level's LentTo) reads it,
//     rewound, instead of opening the directory again; the chain still owns
//     it, and the search gives it back when it ends (ReturnKeptHandle);
//   - handed over: the chain dropped the level (the walk went up, or
//     another directory was entered) while a search still read it; the
//     chain forgets it and the search owns it (its OwnsHandle) and closes it
//     when it ends (TakeOverSearchHandle).
// A search of a directory that is no kept level opens its own handle and
// owns it from the start. Only a search of a kept level (lent, not handed
// over) may delete: the chain is what tells that its directory is still
// inside the drive.
//
// Lends a kept handle to the search in `slot`. False when it is already lent
// or cannot be read.
bool LendKeptHandle(int drive, int level, int slot);
// Gives a lent handle back when the search ends. False when the chain has
// dropped the level meanwhile: the search then owns the handle and closes it.
bool ReturnKeptHandle(int drive, int level, int slot);
// Called by the chain when it drops a level that a search still reads: from
// then on the search owns the handle.
void TakeOverSearchHandle(int slot);

// Copies a host name into a NUL-terminated buffer of NameCapacity + 1 bytes;
// false when it is too long for a name.
bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]);
// True for a byte that the DOS view of a name cannot hold.
inline bool UnnameableByte(unsigned char c) { return c < 32 || c == 127 || c == '\\' || c == ':'; }

// ---------------------------------------------------------------------------
// Shared by the drive table (drive_table.cpp) and the host's drives file

// One kept level of a drive's chain. Its handle is kept, lent or handed
// over as above.
struct DirectoryLevel {
  HostDirectory Handle;
  int LentTo;          // the search slot reading it (lent), or -1 (kept)
  bool Readable;       // opened for reading its entries (else for lookups only)
  bool AtStart;        // nothing has read it since it was opened
  uint32_t NameStart;  // where the level's name starts in the drive's path
  uint32_t PathEnd;    // length of the drive's path down to this level
};

// A drive's letter and chain. What else the host knows of a drive (its
// root's name and facts) is the host's drives file's, by the same index.
struct DriveRecord {
  bool Mapped;     // the letter stands for a drive
  bool Opened;     // its root is open (Levels[0])
  int Depth;       // levels below the root; Levels[0] is the root
  PathText Below;  // the names below the root, "SRC\Old"; empty at the root
  DirectoryLevel Levels[DirectoryDepthCapacity];
};

// The drives, A to Z. Written by the drive table and by the host's MapDrive
// and SetUpDrives.
extern DriveRecord Drives[DriveCount];
// The DOS current drive (1 = A). Written by the host's SetUpDrives and by
// ChangeDirectory.
extern int SelectedDrive;
// The lexical names of the path being resolved. Written by the drive table
// and by the host's SetUpDrives (SplitHostNames).
extern std::string_view Components[2 * DirectoryDepthCapacity + 2];

inline int DriveIndex(const DriveRecord& drive) { return static_cast<int>(&drive - Drives) + 1; }
// The mapped drive `driveNumber` (1 = A), or nullptr.
DriveRecord* DriveFor(int driveNumber);

// Takes the drive's root `handle` as its chain, at the root.
void StartChain(DriveRecord& drive, HostDirectory handle, bool readable);
// Drops the levels below `depth`; a level that a search still reads is
// handed over to it.
void DropLevels(DriveRecord& drive, int depth);
// Drops the whole chain, the root's handle too.
void CloseChain(DriveRecord& drive);

// Takes the names of a host path below a drive's root (`below`, its names
// joined by `separator`) into Components. Their count, or -1 when one of
// them is no name that the DOS view can hold or there are more than a path
// can hold.
int SplitHostNames(std::string_view below, char separator);
// Makes the lexical path Components[0, count) the drive's current
// directory. Nothing changes when it fails.
uint16_t EnterComponents(DriveRecord& drive, int count, NameLookup lookup);
// Makes the drive the current one with the lexical path Components[0,
// count) (count < 0: none) as its current directory, where the host's
// working directory lies at start. False when it cannot be entered: the
// drive is then at its root.
bool EnterStartDirectory(DriveRecord& drive, int count);
// Makes the lowest drive whose root can be opened the current drive, at its
// root. Returns 0, or 15 when there is none.
uint16_t SelectLowestDrive();

// The host's part, defined in the host's drives file.
//
// What a directory is opened for (OpenLevel):
enum class LevelUse {
  Read,          // a level of the chain: its entries read
  ReadAndEnter,  // the level that becomes the current directory
  LookupOnly,    // a level of the chain that may be passed through but not read
  Passage,       // a directory on the way to a path's final name only
};
// Opens the directory `component` below `parent`, a directory of `drive`,
// as itself (see above). `spelled` gets its name as found (in `spelling`,
// or `component` itself where the host keeps the name as given). Returns the
// handle, or NoDirectory with `error` set to the host's error.
HostDirectory OpenLevel(const DriveRecord& drive, HostDirectory parent, std::string_view component, LevelUse use,
                        NameLookup lookup, char (&spelling)[NameCapacity + 1], std::string_view& spelled,
                        int& error);
// The drive's root as DriveRoot gives it.
std::string_view RootName(const DriveRecord& drive);
// True for the host's error of an open refused for want of access.
bool AccessDenied(int error);
// Closes a directory handle of the table.
void CloseHostDirectory(HostDirectory handle);
// Forgets what the host's drives file remembers of a kept handle that the
// chain hands over to a search.
void ForgetHostDirectory(HostDirectory handle);
// Rewinds a kept handle to its first entry; false when it cannot be.
bool RewindHostDirectory(HostDirectory handle);
// True when the two names of one directory are the same entry, as the host
// compares names.
bool SameLevelName(std::string_view a, std::string_view b);
// Makes sure the drive's root is open (a drive whose root is opened only
// when it is first used). Returns 0 or a DOS status.
uint16_t EnsureOpened(DriveRecord& drive);
// The host's test of a chain: levels 1 to `level` of the drive's chain are
// still inside the drive, as of now (a directory moved out since the last
// delete is noticed before the next).
bool ChainLevelInPlace(const DriveRecord& drive, int level);
