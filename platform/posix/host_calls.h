// The host calls that differ between hosts, behind one set of names. Not
// for the program.
//
// Every function here is defined once in each variant folder of
// platform/host_folders: in posix/linux/ with the calls that only Linux
// has, and in posix/portable/ with what every POSIX host has. The build
// compiles one of them: the Linux one on Linux, the portable one on every
// other host and with SWEEPO_PORTABLE.
// Where a Linux call is missing at run time (an older kernel, a file system
// without it), the Linux file takes the portable way too.
//
// What the portable files cannot tell, and what the layer does instead:
//   - Mounts. Without a mount identity (statx's mount id), two mounts of one
//     file system share a device. The directory search tells a mount point
//     all the same by the inode its directory read gives: for a mount point
//     that is the inode of the directory mounted over, not of what is
//     mounted there (see EntryOnDriveMount in drives.h). On a file system
//     whose directory read gives other inodes than its stat (some union and
//     network file systems) that leaves its subdirectories out and keeps its
//     files: too little is walked and deleted there, never too much. A path
//     resolved by name (the log's) is checked by device only: a bind mount
//     of the same file system on its way is not noticed there.
//   - Directories opened for lookups only: where the host has no such open
//     (O_SEARCH), a directory that may be searched but not read cannot be
//     passed through; it is one that may not be entered.
//   - The program's own file: where the host does not name it, the one that
//     argv[0] names (found on PATH like the shell found it).
//   - A RAM disk is not recognised (the boot sector says 2 copies).
//   - The caller: the program of the parent process cannot be looked at, so
//     no caller is known to be another program (CallerCheck is false).
//   - Moves of the kept directories are not reported (no watches): the test
//     of the chain runs in full before every delete.
//   - The speaker of a Linux virtual console: none (a tone is the bell).
//   - A store's copy always has a name while it is written; a copy left by a
//     killed store is removed by the next one.
//   - Renames that replace nothing: none. A checked move into the run's own
//     folder is a plain rename there, since nothing else can name an entry
//     in that folder; --trash moves each file into that folder first and
//     links it into the trash from there.
//   - Another process's start: not known, so the folder of a run whose
//     process id is in use again is taken for one of a running run (left
//     alone all the same, only not named).
#pragma once

#include <dirent.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "platform/posix/drives.h"

// ---------------------------------------------------------------------------
// Directories and files (posix/linux/files.cpp, posix/portable/files.cpp)

// The flags that open a directory on the way to a name for lookups only,
// where the host can, so that a directory that may be searched but not read
// can still be passed through.
extern const int LookupOpenFlags;

// Opens the directory `name` below `parent` as itself: never through a
// symbolic link and never onto another mount than the drive's root's
// (`root`). Returns the handle, or -1 with `error` set to the host's errno
// (ENOENT for a mount point, ENOTDIR for a link).
int OpenDirectoryBelow(int parent, const char* name, int flags, const HostFacts& root, int& error);
// True when OpenDirectoryBelow refuses every mount point by itself, bind
// mounts of the drive's own file system too (Linux: openat2), so that a
// directory search need not look at each subdirectory to leave mount points
// out: the walk's descent does not enter them.
bool DescentRefusesMounts();
// The portable way of the same: opens the name without following a link,
// then looks at what was opened. Defined in drives.cpp.
int OpenDirectoryBelowByLooking(int parent, const char* name, int flags, const HostFacts& root, int& error);

// ReadHostFacts and ReadHandleFacts (drives.h) the portable way: by fstatat
// and fstat, which tell no mounts. Defined in drives.cpp.
int ReadHostFactsByStat(int directory, const char* name, HostFacts& facts);
int ReadHandleFactsByStat(int handle, HostFacts& facts);

// Reading a directory in batches. A read starts at the directory's present
// position (the kept handles are rewound before they are lent).
struct DirectoryRead {
  int Handle = -1;                // the directory; the read does not own it
  void* Stream = nullptr;         // the host's own reading state, where it has one
  const void* Pending = nullptr;  // an entry read that did not fit the last batch
  int Error = 0;                  // a failure met after the last batch was filled
};
// Returns 0 or the host's errno.
int StartDirectoryRead(DirectoryRead& read, int handle);
// Reads the next batch of entries into `buffer` (at least
// DirectoryBatchMinimum bytes): the number of bytes filled, 0 at the end,
// -1 with errno on a failure.
long ReadDirectoryBatch(DirectoryRead& read, unsigned char* buffer, std::size_t size);
constexpr std::size_t DirectoryBatchMinimum = 4096;
// One entry of a batch at byte `offset`.
BatchEntry EntryAt(const unsigned char* buffer, std::size_t offset);
#if defined(DT_UNKNOWN)
// The kind of a directory read's type (d_type), where the host gives one.
inline EntryKind KindOfDirectoryType(unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryKind::Directory;
    case DT_REG: return EntryKind::File;
    case DT_LNK: return EntryKind::Link;
    case DT_FIFO: return EntryKind::Fifo;
    case DT_SOCK: return EntryKind::Socket;
    case DT_CHR: return EntryKind::CharacterDevice;
    case DT_BLK: return EntryKind::BlockDevice;
    default: return EntryKind::Unknown;
  }
}
#endif
void EndDirectoryRead(DirectoryRead& read);

// Renames `from` to `to` in `directory` unless `to` exists (DOS refuses what
// the host would do silently: replace it). Returns 0 or the host's errno
// (EEXIST when `to` exists).
int RenameWithoutReplacing(int directory, const char* from, const char* to);
// The portable way of the same: a hard link under the new name (which fails
// when the name exists), then the old name removed; where the file system
// has no hard links, a look and a rename. Defined in posix/process.cpp.
int RenameWithoutReplacingByLink(int directory, const char* from, const char* to);

// The copies of a store, named ".sweepo-store-PID-N" while they have a name
// (defined in posix/process.cpp): RemoveDeadCopies removes those of
// `directory` whose process has ended (left by a store that was killed);
// CreateNamedCopy creates a new one, -1 with errno on a failure;
// NameUnnamedCopy gives a complete unnamed file such a name, false with
// errno on a failure.
void RemoveDeadCopies(int directory);
int CreateNamedCopy(int directory, char (&copyName)[NAME_MAX + 1]);
bool NameUnnamedCopy(int copy, int directory, char (&copyName)[NAME_MAX + 1]);

// Moves `from` of `fromDirectory` to `to` of `toDirectory` with one rename
// that replaces nothing (Linux: renameat2). Returns 0 or the host's errno
// (EEXIST when `to` exists); ENOSYS where the host or the file system has no
// such rename (the portable variant always), so that the caller takes a way
// that does not need one. Never a link and an unlink: between the two
// another program could exchange another file into `from`.
int RenameReplacingNothing(int fromDirectory, const char* from, int toDirectory, const char* to);

// A new file in `directory` that has no name until NameUnnamedFile gives it
// one, so that a process killed meanwhile leaves nothing behind; -1 where
// the host or the file system has none (the caller then makes a named one).
int CreateUnnamedFile(int directory, int mode);
// Gives the unnamed file `handle` the name `name` in `directory`. Returns 0
// or the host's errno (EEXIST when the name is taken).
int NameUnnamedFile(int handle, int directory, const char* name);

// The host path of the file open as `handle`, as the host names it now;
// false where the host cannot tell.
bool HostPathOfHandle(int handle, char (&path)[PATH_MAX]);

// Watches of the kept directory levels, which the host reports when a
// subdirectory of the watched directory is moved or renamed out of it, or
// the watched directory is removed (on Linux: inotify). They tell the test
// of a chain when nothing can have moved since its last full run: a level
// leaves its place only by a move out of the level above it.
//
// A watcher, or -1 where the host has none.
int StartDirectoryWatcher();
// Watches the moves of the subdirectories of the directory open as `handle`
// (its inode, not its name): the watch's number, or -1 when it cannot be
// watched (the host's limit of watches reached, no way to name the handle).
// A file moved out is no news.
int WatchSubdirectoryMoves(int watcher, int handle);
// Ends a watch. The host reports that too (as Ended news of it).
void EndDirectoryWatch(int watcher, int watch);
// One piece of news of a watcher: the watch it concerns (-1: news was lost,
// any directory may have moved), and whether the watch has ended with it
// (the directory was removed, its file system unmounted, or the watch ended
// by EndDirectoryWatch).
struct WatchNews {
  int Watch;
  bool Ended;
};
// Reads what the watcher has queued, without waiting: the number of pieces
// of news put into `news` (at most `capacity`; more may wait), 0 when none
// waits, -1 when the watcher cannot be read.
int ReadWatchNews(int watcher, WatchNews* news, int capacity);

// ---------------------------------------------------------------------------
// The process (posix/linux/process.cpp, posix/portable/process.cpp)

// The running program's own file as the host names it, into `path`, with
// `length` its length: 0, or the host's errno. `argument0` is argv[0].
int ReadOwnProgramPath(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length);
// The portable way of the same: the file that argv[0] names (a bare name
// found on PATH as the shell finds it), resolved once, at the first call.
// Defined in posix/process.cpp.
int ProgramPathFromArgument(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length);
// When the process `process` started (0: this one), in the host's own
// count: with its id it tells a process from a later one that got the same
// id. 0 where the host cannot tell (the portable variant, for another
// process; for this one it is the time the run began).
uint64_t ProcessStart(long process);
// The running program's own file opened for reading, also after a store
// has put a new copy in its place; -1 where the host cannot open it so.
int OpenOwnProgram();
// True when the file open as `handle` lies on a RAM-backed file system
// (tmpfs, ramfs).
bool OnRamDisk(int handle);
// The program file of the parent process, into `path`; false where it
// cannot be looked at.
bool ReadParentProgram(char (&path)[PATH_MAX + 1]);

// ---------------------------------------------------------------------------
// The console (posix/linux/console.cpp, posix/portable/console.cpp)

// A coarse monotonic clock in milliseconds (no system call where the host
// has one that needs none).
uint64_t CoarseMilliseconds();
// The handle of the terminal whose speaker may be sounded (a Linux virtual
// console), or -1.
int FindConsoleSpeaker();
// Sounds `hz` on the speaker (0 silences it); true when it sounds.
bool SoundConsoleSpeaker(int handle, int hz);
// A file that has no name in any directory, open for reading and writing,
// to hold what is written to standard error while the full screen is up: a
// memory file where the host has one (Linux), else an unnamed file in
// `temporaryDirectory` (TMPDIR) where the host and its file system make
// one; -1 otherwise (the caller then makes a named one in TMPDIR and
// removes its name at once). Never a file of /tmp unless TMPDIR says so.
int CreateHeldStreamFile(const char* temporaryDirectory);
