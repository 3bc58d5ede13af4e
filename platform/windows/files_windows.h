// Drives, kept directory handles and path resolution on Windows, shared by
// the DOS services of this host (drives, search, byte and text files). Not
// for the program.
//
// Each drive keeps a chain of open directory handles from its root down to
// its current directory, one a level. A DOS path is resolved lexically
// first ("." dropped, ".." taking off the last name, never above the root)
// and then by opening its directories one by one below the deepest level of
// the chain that it shares, each relative to the handle of the one above
// (the native open with a root directory), never through a reparse point
// (a junction, a directory symbolic link, a volume mount point). A path
// whose directory is the current directory of its drive is served by the
// kept handle without any lookup. Names are looked up without case, as
// Windows names are: another spelling is the same entry on this host.
//
// The kept handles do not let others delete: while the walk holds a
// directory, nobody can rename it, move it out of the tree or remove it, so
// that the chain of the tree is the chain of handles. ChainInPlace still
// compares the host's own name of each level (its final path) with the
// drive's root and the level's names, for file systems that do not keep to
// the share modes.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/text.h"

constexpr int DriveCount = 26;
// The most levels below a root: every level takes a name and a backslash of
// a DOS path of at most PathCapacity characters.
constexpr int DirectoryDepthCapacity = static_cast<int>(PathCapacity / 2) + 1;
// The longest root of a drive, in wide characters ("\\?\" form); a longer
// one cannot be mapped.
constexpr std::size_t RootCapacity = 4096;

// How the kept directory handles share their directory: reading and writing
// its entries, never deleting it (which is also what renaming or moving it
// needs).
constexpr ULONG KeptShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
// What a kept directory is opened for: its entries read, names looked up
// below it, its attributes read.
constexpr ACCESS_MASK DirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The native open of `name` (wide, `length` characters, no separator) below
// the directory `parent`, as itself: CreateOptions gets
// FILE_OPEN_REPARSE_POINT and synchronous I/O added. `caseless` looks the
// name up without case. `information` gets what the open did (FILE_CREATED,
// FILE_OPENED). Returns the NT status.
NTSTATUS OpenBelow(HANDLE parent, const wchar_t* name, std::size_t length, ACCESS_MASK access, ULONG share,
                   ULONG disposition, ULONG options, bool caseless, HANDLE& handle, ULONG_PTR* information = nullptr);
// The Win32 error of an NT status, then its DOS code (DosErrorFor).
uint16_t DosErrorForStatus(NTSTATUS status, HostOperation operation);
// The Win32 error of an NT status.
DWORD Win32ErrorOf(NTSTATUS status);

// True when the open directory or file `handle` is a reparse point that
// stands for another place (a junction, a symbolic link, a mount point);
// also true when its attributes cannot be read.
bool IsNameSurrogate(HANDLE handle);
// True for the tag of such a reparse point. A reparse point whose tag the
// host does not tell (0: wine's view of a host's symbolic link) is taken
// for one too.
inline bool IsSurrogateTag(DWORD tag) { return tag == 0 || (tag & 0x20000000u) != 0; }

// The path of the open file or directory `handle` from its volume's root
// ("\SRC\Old"; "\" for the root) into `path`; its length, or 0.
std::size_t PathInVolume(HANDLE handle, wchar_t* path, std::size_t capacity);
// True when `opened`, just opened as `name` below `parent`, is that entry
// of that directory by the host's own account of its path, not a file
// reached through a link that the host followed without saying so (wine
// follows its host's symbolic links and shows a file link as a plain file).
bool OpenedAsNamed(HANDLE parent, HANDLE opened, const wchar_t* name, std::size_t length);

// `name` (UTF-8) as wide characters into `wide` (NameCapacity + 1); the
// count, or -1 when it is no name (invalid UTF-8, too long).
int WideName(std::string_view name, wchar_t (&wide)[NameCapacity + 1]);

// Copies a name into a NUL-terminated buffer of NameCapacity + 1 bytes;
// false when it is too long for a name.
bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]);
// True for a byte that the DOS view of a name cannot hold.
inline bool UnnameableByte(unsigned char c) { return c < 32 || c == 127 || c == '\\' || c == ':'; }

// A DOS path taken apart into the directory that holds its final name (open)
// and that name.
struct ResolvedPath {
  int Drive = 0;                  // 1 = A
  HANDLE Directory = nullptr;     // kept or opened for this path
  bool OwnsHandle = false;        // opened for this path: ReleaseResolved closes it
  int KeptLevel = -1;             // the level of the kept handle in its chain, or -1
  bool AtRoot = false;            // the directory is the drive's root
  std::size_t NameLength = 0;     // 0 when the path ends with a backslash or names the root
  char Name[NameCapacity + 1];
};

// Resolves all of `path` but its final name. A final "." or ".." is taken
// into the directory part first. Returns 0, 15 for an unmapped drive, or 3
// when a directory on the way is missing, not a directory or a reparse
// point.
uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved);
void ReleaseResolved(ResolvedPath& resolved);

// A moment on the host's monotonic clock, in nanoseconds.
uint64_t MonotonicNanoseconds();
// How long a chain found in place stands without being looked at again:
// within it nothing but the program's own rules runs between the finding
// and the act.
constexpr uint64_t FreshNanoseconds = 1000000;

// True while levels 1 to `level` of the drive's chain still lie where their
// names say, below the drive's root. A test that found the chain in place at
// `notBefore` or later, no longer than FreshNanoseconds ago, stands for this
// one.
bool ChainInPlace(int drive, int level, uint64_t notBefore = 0);

// Files the layer never deletes: the text files this process has open, and
// the running program's own file (volume serial number and file index, see
// ReadHandleIdentity).
bool IsOpenTextFile(uint64_t device, uint64_t inode);
bool IsProgramFile(uint64_t device, uint64_t inode);

// The kept, lent and handed-over states of a kept level's handle, as on
// every host: a search of a kept level reads its handle (lent), and owns it
// once the chain drops the level while the search still reads it.
bool LendKeptHandle(int drive, int level, int slot);
bool ReturnKeptHandle(int drive, int level, int slot);
void TakeOverSearchHandle(int slot);
// The volume serial number of the drive's root, or 0.
uint32_t DriveVolumeSerial(int drive);

// A host modification time (a FILETIME's 100-nanosecond ticks since 1601,
// UTC), local, packed as DOS packs it, with the DOS range's clamps.
uint32_t PackFileTime(uint64_t ticks);
