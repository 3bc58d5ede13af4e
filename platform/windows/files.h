// Drives, kept directory handles and path resolution on Windows, shared by
// the DOS services of this host (drives, search, byte and text files). Not
// for the program. The drive table itself, the same on every host, is
// drive_table.h's.
//
// Each drive keeps a chain of open directory handles from its root down to
// its current directory, one a level (see drive_table.h). On this host each
// directory of a path is opened relative to the handle of the one above
// (the native open with a root directory), never through a reparse point
// (a junction, a directory symbolic link, a volume mount point). Names are
// looked up without case, as Windows names are: another spelling is the
// same entry on this host.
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

// First of the program's headers: it takes back Win32's macro
// GetCurrentDirectory before files.h declares the DOS service of that name.
#include "platform/windows/win32.h"
#include "platform/drive_table.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/text.h"

// A handle that closes itself where it goes out of scope, so that no early
// return of an open leaves one open; Release hands it to what keeps it from
// then on.
struct HostHandle {
  HANDLE Handle = nullptr;
  HostHandle() = default;
  HostHandle(const HostHandle&) = delete;
  HostHandle& operator=(const HostHandle&) = delete;
  ~HostHandle() {
    if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
  }
  HANDLE Release() {
    HANDLE handle = Handle;
    Handle = nullptr;
    return handle;
  }
};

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
// The same, with the entry's name compared exactly, for `name` as the
// search spelled it. A link whose name differs from its target's only in
// case is that link only by this test: wine opens the target through it
// and names the handle by the target's name, under which a delete would
// remove the target.
bool OpenedAsFound(HANDLE parent, HANDLE opened, const wchar_t* name, std::size_t length);

// `name` (UTF-8) as wide characters into `wide` (NameCapacity + 1); the
// count, or -1 when it is no name (invalid UTF-8, too long).
int WideName(std::string_view name, wchar_t (&wide)[NameCapacity + 1]);
// Resolves `path` for an open of its final name below its directory: the
// name as wide characters into `name`, their count into `length`. Returns 0
// (`resolved` is then released by the caller), the status of the
// resolution, or `noName` when the path ends without a name or with one
// that is no name (released).
uint16_t ResolveWideName(std::string_view path, ResolvedPath& resolved, wchar_t (&name)[NameCapacity + 1],
                         int& length, uint16_t noName);

// The volume serial number of the drive's root, or 0.
uint32_t DriveVolumeSerial(int drive);

// A host modification time (a FILETIME's 100-nanosecond ticks since 1601,
// UTC), local, packed as DOS packs it, with the DOS range's clamps.
uint32_t PackFileTime(uint64_t ticks);
