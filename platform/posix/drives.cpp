// Drives on a POSIX host: the roots of the mapped drives, and the host's
// part of the drive table (drive_table.cpp): opening a directory below a
// kept level, closing and rewinding one, and the test of a chain.
#include "platform/posix/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/posix/host_calls.h"

namespace {

// Directories on the way to a name are opened for lookups only where the
// host allows it (LookupOpenFlags), so that a directory that may be searched
// but not read can still be passed through; the current directory is opened
// for reading, as the search reads it.
constexpr int ReadOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What this host knows of a drive's root, by the drive's index.
struct RootRecord {
  std::size_t Length;
  HostFacts Facts;
  char Name[PathCapacity + 1];
};
RootRecord Roots[DriveCount];

const RootRecord& RootOf(const DriveRecord& drive) { return Roots[DriveIndex(drive) - 1]; }

alignas(8) unsigned char ScanBuffer[8192];

// The level handle that the process's working directory was last set to by
// the test of a chain (see LevelAtItsPath), or -1. Its number may be taken
// by another handle once it is closed, so closing it forgets it.
int WorkingDirectoryHandle = -1;
char WorkingPath[PATH_MAX + 1];

// The watches of the kept levels of one drive's chain (the drive last
// tested before a delete), by level. A level leaves its place only by a
// move out of the level above it, so the watch that tells of level i's
// moves is one on level i - 1 (the root included): the moves of its
// subdirectories. The siblings of a level share that watch, and the
// deepest level, where a walk spends most of its deletes, needs none of
// its own. Setting a watch and ending it costs the host about as much as
// sixteen full tests (one getcwd each), so a level is watched only from
// the WatchAfterTests-th test of its subdirectories on (the tests before
// deletes; see ChainLevelInPlace). Level i is
// Verified when a full test that covered it passed after the watch on its
// parent was set and no news of any watch of the chain has come since: then
// it has not moved since it was found in place. A new level (another
// subdirectory of the same parent) is not Verified until a full test covers
// it. Written by the test of a chain (WatchLevels, ReadLevelNews,
// ChainLevelInPlace) and by ForgetLevelWatch.
struct LevelWatch {
  int Parent;     // the handle of level i - 1, which is watched, or -1: the entry is free
  int Watch;      // the host's watch on Parent, or -1: none yet (or no more)
  int Tests;      // the full tests that covered a level below Parent
  int Handle;     // the handle of level i that Verified is about, or -1
  bool Verified;  // see above
};
constexpr int WatchAfterTests = 16;
LevelWatch Watches[DirectoryDepthCapacity];
int WatchedDrive = 0;   // the drive the entries belong to (1 = A), or 0
int WatchedDepth = 0;   // the deepest entry in use
int Watcher = -2;       // the host's watcher; -2 before the first use, -1 none
bool WatchesRefused = false;  // the host refused a watch: no more are asked for

void EndLevelWatch(LevelWatch& entry) {
  if (entry.Watch >= 0) EndDirectoryWatch(Watcher, entry.Watch);
  entry = LevelWatch{-1, -1, 0, -1, false};
}

void EndAllLevelWatches() {
  for (int i = 1; i <= WatchedDepth; ++i) EndLevelWatch(Watches[i]);
  WatchedDepth = 0;
  WatchedDrive = 0;
}

// A handle closed or handed over: its number may come back for another
// directory, so nothing known of it is kept.
void ForgetLevelWatch(int handle) {
  for (int i = 1; i <= WatchedDepth; ++i) {
    if (Watches[i].Parent == handle) EndLevelWatch(Watches[i]);
    if (Watches[i].Handle == handle) {
      Watches[i].Handle = -1;
      Watches[i].Verified = false;
    }
  }
  while (WatchedDepth > 0 && Watches[WatchedDepth].Parent < 0) --WatchedDepth;
}

// Takes in what the watcher has queued: news of a watch of the chain (or
// lost news) means that a level may have moved, and no level is Verified
// until a full test passes again. News of a watch ended earlier is old.
// True when there was news of the chain.
bool ReadLevelNews() {
  bool any = false;
  WatchNews news[64];
  for (;;) {
    int count = ReadWatchNews(Watcher, news, 64);
    if (count == 0) return any;
    bool moved = count < 0;
    for (int n = 0; n < count; ++n) {
      for (int i = 1; i <= WatchedDepth; ++i) {
        LevelWatch& entry = Watches[i];
        if (news[n].Watch >= 0 && entry.Watch != news[n].Watch) continue;
        moved = true;
        if (news[n].Watch >= 0 && news[n].Ended) entry.Watch = -1;
      }
    }
    if (moved) {
      any = true;
      for (int i = 1; i <= WatchedDepth; ++i) Watches[i].Verified = false;
    }
    if (count < 0) return true;
  }
}

// Brings the entries of levels 1 to `level` up to the drive's chain, and
// sets a watch on each parent level whose subdirectories were tested often
// enough that has none. True when every one of them is Verified (nothing
// more to test).
bool WatchLevels(const DriveRecord& drive, int level) {
  int number = DriveIndex(drive);
  if (WatchedDrive != number) {
    EndAllLevelWatches();
    WatchedDrive = number;
  }
  if (Watcher == -2) Watcher = StartDirectoryWatcher();
  bool verified = true;
  for (int i = 1; i <= level; ++i) {
    LevelWatch& entry = Watches[i];
    if (i > WatchedDepth) {
      entry = LevelWatch{-1, -1, 0, -1, false};
      WatchedDepth = i;
    }
    int parent = drive.Levels[i - 1].Handle;
    if (entry.Parent != parent) {
      EndLevelWatch(entry);
      entry.Parent = parent;
    }
    int handle = drive.Levels[i].Handle;
    if (entry.Handle != handle) {
      entry.Handle = handle;
      entry.Verified = false;
    }
    if (entry.Watch < 0 && entry.Tests >= WatchAfterTests && Watcher >= 0 && !WatchesRefused) {
      entry.Watch = WatchSubdirectoryMoves(Watcher, parent);
      if (entry.Watch < 0) WatchesRefused = true;
      entry.Verified = false;
    }
    verified = verified && entry.Verified && entry.Watch >= 0;
  }
  return verified;
}

// Takes the single entry of `directory` that differs from `name` only in the
// case of ASCII letters; false when there is none or more than one.
bool FindCaseVariant(int directory, char (&name)[NameCapacity + 1]) {
  std::size_t length = std::strlen(name);
  int scan = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return false;
  DirectoryRead read;
  if (StartDirectoryRead(read, scan) != 0) {
    ::close(scan);
    return false;
  }
  int matches = 0;
  char found[NameCapacity + 1];
  for (;;) {
    long got = ReadDirectoryBatch(read, ScanBuffer, sizeof ScanBuffer);
    if (got <= 0) break;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      BatchEntry entry = EntryAt(ScanBuffer, at);
      at = entry.Next;
      if (EqualIgnoringAsciiCase(entry.Name, std::string_view(name, length))) {
        if (++matches > 1) break;
        std::memcpy(found, entry.Name, length + 1);
      }
    }
    if (matches > 1) break;
  }
  EndDirectoryRead(read);
  ::close(scan);
  if (matches != 1) return false;
  std::memcpy(name, found, length + 1);
  return true;
}

// Opens one directory below `parent` (see OpenDirectoryBelow). `name` gets the
// spelling found. With `enter` the directory also becomes the process's
// working directory, which tests that it may be searched (reading it is not
// enough to work in it) and is where the test of the chain looks next.
// Returns the handle, or -1 with `error` set to the host's errno.
int OpenDirectory(int parent, std::string_view component, int flags, const HostFacts& root,
                  NameLookup lookup, char (&name)[NameCapacity + 1], int& error, bool enter = false) {
  if (!CopyName(component, name)) {
    error = ENAMETOOLONG;
    return -1;
  }
  int handle = OpenDirectoryBelow(parent, name, flags, root, error);
  // A typed path may name a directory in another case; the error of the
  // name as typed stands when there is no such variant.
  if (handle < 0 && error == ENOENT && lookup == NameLookup::AsTyped && FindCaseVariant(parent, name))
    handle = OpenDirectoryBelow(parent, name, flags, root, error);
  if (handle < 0) return -1;
  if (enter) {
    if (::fchdir(handle) != 0) {
      error = errno;
      ::close(handle);
      return -1;
    }
    WorkingDirectoryHandle = handle;
  }
  return handle;
}

}  // namespace

// ---------------------------------------------------------------------------
// The host's part of the drive table

HostDirectory OpenLevel(const DriveRecord& drive, HostDirectory parent, std::string_view component, LevelUse use,
                        NameLookup lookup, char (&spelling)[NameCapacity + 1], std::string_view& spelled,
                        int& error) {
  int flags = use == LevelUse::Read || use == LevelUse::ReadAndEnter ? ReadOpenFlags : LookupOpenFlags;
  int handle = OpenDirectory(parent, component, flags, RootOf(drive).Facts, lookup, spelling, error,
                             use == LevelUse::ReadAndEnter);
  spelled = handle >= 0 ? std::string_view(spelling) : std::string_view();
  return handle;
}

bool AccessDenied(int error) { return error == EACCES; }

void CloseHostDirectory(HostDirectory handle) {
  ForgetHostDirectory(handle);
  ::close(handle);
}

void ForgetHostDirectory(HostDirectory handle) {
  if (handle == WorkingDirectoryHandle) WorkingDirectoryHandle = -1;
  ForgetLevelWatch(handle);
}

bool RewindHostDirectory(HostDirectory handle) { return ::lseek(handle, 0, SEEK_SET) == 0; }

bool SameLevelName(std::string_view a, std::string_view b) { return a == b; }

uint16_t EnsureOpened(DriveRecord&) { return 0; }

// ---------------------------------------------------------------------------
// Host facts and directories, the portable ways

namespace {

void FactsFromStat(const struct stat& st, HostFacts& facts) {
  facts.Mode = static_cast<uint32_t>(st.st_mode);
  facts.Device = static_cast<uint64_t>(st.st_dev);
  facts.Inode = static_cast<uint64_t>(st.st_ino);
  facts.MountKnown = false;
  facts.Mount = 0;
  facts.Size = static_cast<uint64_t>(st.st_size);
#if defined(__APPLE__)
  facts.ModifiedSeconds = st.st_mtimespec.tv_sec;
  facts.ModifiedNanoseconds = static_cast<uint32_t>(st.st_mtimespec.tv_nsec);
#else
  facts.ModifiedSeconds = st.st_mtim.tv_sec;
  facts.ModifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
#endif
}

}  // namespace

int ReadHostFactsByStat(int directory, const char* name, HostFacts& facts) {
  struct stat st;
  if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  FactsFromStat(st, facts);
  return 0;
}

int ReadHandleFactsByStat(int handle, HostFacts& facts) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  FactsFromStat(st, facts);
  return 0;
}

int OpenDirectoryBelowByLooking(int parent, const char* name, int flags, const HostFacts& root, int& error) {
  int handle = ::openat(parent, name, flags);
  if (handle < 0) {
    error = errno;
    if (error == ELOOP) error = ENOTDIR;
    return -1;
  }
  HostFacts facts;
  error = ReadHandleFacts(handle, facts);
  if (error == 0 && (!S_ISDIR(facts.Mode) || !SameMount(facts, root))) {
    // A link opened as itself, or a mount point.
    error = S_ISDIR(facts.Mode) ? ENOENT : ENOTDIR;
  }
  if (error != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}

EntryKind KindOfMode(uint32_t mode) {
  mode_t m = static_cast<mode_t>(mode);
  if (S_ISDIR(m)) return EntryKind::Directory;
  if (S_ISREG(m)) return EntryKind::File;
  if (S_ISLNK(m)) return EntryKind::Link;
  if (S_ISFIFO(m)) return EntryKind::Fifo;
  if (S_ISSOCK(m)) return EntryKind::Socket;
  if (S_ISCHR(m)) return EntryKind::CharacterDevice;
  if (S_ISBLK(m)) return EntryKind::BlockDevice;
  return EntryKind::Unknown;
}

namespace {

// The quick test of a chain: the host's own name of the level's directory
// (the working directory's path, which the host builds from where the
// directory is now, with no link in it) is the drive's root followed by the
// level's names. Then the directory lies there, inside the drive, whatever
// was renamed on the way. The working directory is moved only when another
// level is tested, so that the deletes of one directory cost one call.
bool LevelAtItsPath(const DriveRecord& drive, int level) {
  const DirectoryLevel& l = drive.Levels[level];
  if (WorkingDirectoryHandle != l.Handle) {
    if (::fchdir(l.Handle) != 0) {
      WorkingDirectoryHandle = -1;
      return false;
    }
    WorkingDirectoryHandle = l.Handle;
  }
  if (::getcwd(WorkingPath, sizeof WorkingPath) == nullptr) return false;
  std::string_view got(WorkingPath);
  std::string_view root(RootOf(drive).Name, RootOf(drive).Length);
  if (got.substr(0, root.size()) != root) return false;
  std::size_t at = root.size();
  if (level == 0) return got.size() == at;
  if (root != "/") {
    if (at >= got.size() || got[at] != '/') return false;
    ++at;
  }
  // The names below the root, joined by backslashes (which no name holds).
  std::string_view below(drive.Below.Chars, l.PathEnd);
  if (got.size() - at != below.size()) return false;
  for (std::size_t i = 0; i < below.size(); ++i)
    if ((below[i] == '\\' ? '/' : below[i]) != got[at + i]) return false;
  return true;
}

// The whole test of a chain: the quick one, and where the names do not
// tell (a drive root renamed, a path longer than the host names, a level
// removed) the chain itself, from the deepest level up. A directory moved
// out of the tree is found at its own level, one whose parent was moved at
// the parent's. A level that was removed can hold nothing any more (no entry
// can be made in a removed directory), so nothing below it can be deleted
// outside the tree either.
bool WholeChainInPlace(const DriveRecord& drive, int level) {
  if (LevelAtItsPath(drive, level)) return true;
  for (int i = level; i >= 1; --i) {
    HostFacts up, above;
    int error = ReadHostFacts(drive.Levels[i].Handle, "..", up);
    if (error == ENOENT) return true;
    if (error != 0 || ReadHandleFacts(drive.Levels[i - 1].Handle, above) != 0) return false;
    if (up.Device != above.Device || up.Inode != above.Inode) return false;
  }
  return true;
}

}  // namespace

bool ChainLevelInPlace(const DriveRecord& drive, int level) {
  // No level below the root: the root is the drive.
  if (level == 0) return true;
  // The first test of a level is the one made when the walk enters it,
  // which a watch would not spare (a new level is tested in full anyway):
  // only the tests after it, before deletes in the level, count towards
  // watching. A walk that deletes nothing sets no watch.
  bool entered = level > WatchedDepth || Watches[level].Handle != drive.Levels[level].Handle;
  // Every level watched and found in place since: no news, no move. (News
  // that waits while a full test runs anyway is read later, and costs one
  // more full test then.)
  if (WatchLevels(drive, level) && !ReadLevelNews()) return true;
  if (!WholeChainInPlace(drive, level)) return false;
  // In place now; a move from now on is news.
  for (int i = 1; i <= level; ++i) {
    if (!entered) ++Watches[i].Tests;
    Watches[i].Verified = Watches[i].Watch >= 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Drives

uint16_t MapDrive(char letter, const char* hostDir) {
  char upper = UpperAscii(letter);
  if (upper < 'A' || upper > 'Z' || hostDir == nullptr) return DosInvalidDrive;
  char root[PATH_MAX];
  if (::realpath(hostDir, root) == nullptr) return 3;
  int handle = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool readable = handle >= 0;
  if (handle < 0 && errno == EACCES) handle = ::open(root, LookupOpenFlags & ~O_NOFOLLOW);
  if (handle < 0) return errno == ENOTDIR || errno == ENOENT ? 3 : DosErrorFor(errno, HostOperation::Path);
  HostFacts facts;
  if (ReadHandleFacts(handle, facts) != 0 || !S_ISDIR(facts.Mode)) {
    ::close(handle);
    return 3;
  }
  DriveRecord& drive = Drives[upper - 'A'];
  CloseChain(drive);
  drive.Mapped = true;
  RootRecord& kept = Roots[upper - 'A'];
  kept.Length = std::strlen(root);
  std::memcpy(kept.Name, root, kept.Length + 1);
  kept.Facts = facts;
  StartChain(drive, handle, readable);
  return 0;
}

namespace {

// The mapped drive with the deepest root that holds the host path `place`
// (a root holds itself and everything below it), leaving out the drives
// marked in `excluded`; nullptr when none does.
DriveRecord* DeepestRootHolding(std::string_view place, const bool (&excluded)[DriveCount]) {
  DriveRecord* best = nullptr;
  for (DriveRecord& drive : Drives) {
    if (!drive.Mapped || excluded[DriveIndex(drive) - 1]) continue;
    std::string_view root(RootOf(drive).Name, RootOf(drive).Length);
    bool holds = place.substr(0, root.size()) == root &&
                 (root == "/" || place.size() == root.size() || place[root.size()] == '/');
    if (holds && (best == nullptr || root.size() > RootOf(*best).Length)) best = &drive;
  }
  return best;
}

}  // namespace

uint16_t SetUpDrives() {
  char working[PATH_MAX];
  bool haveWorking = ::getcwd(working, sizeof working) != nullptr;
  if (!Drives['C' - 'A'].Mapped) {
    if (!haveWorking) return 3;
    uint16_t status = MapDrive('C', working);
    if (status != 0) return status;
  }
  // The deepest root that holds the working directory on its own file
  // system, with every name on the way one that the DOS view can hold.
  bool tried[DriveCount] = {};
  while (haveWorking) {
    DriveRecord* best = DeepestRootHolding(working, tried);
    if (best == nullptr) break;
    tried[DriveIndex(*best) - 1] = true;
    int count = SplitHostNames(std::string_view(working).substr(RootOf(*best).Length), '/');
    if (EnterStartDirectory(*best, count)) return 0;
  }
  return SelectLowestDrive();
}

std::string_view RootName(const DriveRecord& drive) { return std::string_view(RootOf(drive).Name, RootOf(drive).Length); }

int DriveHoldingHostPath(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.size() >= PATH_MAX || hostPath.find('\0') != std::string_view::npos) return 0;
  // The roots are the host's own names of their directories (no link, no
  // "." or ".." in them); the path is made one too where it exists.
  char named[PATH_MAX];
  char resolved[PATH_MAX];
  std::memcpy(named, hostPath.data(), hostPath.size());
  named[hostPath.size()] = '\0';
  std::string_view place = ::realpath(named, resolved) != nullptr ? std::string_view(resolved) : hostPath;
  bool none[DriveCount] = {};
  DriveRecord* drive = DeepestRootHolding(place, none);
  return drive != nullptr ? DriveIndex(*drive) : 0;
}

const HostFacts* DriveRootFacts(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  return drive ? &RootOf(*drive).Facts : nullptr;
}

int64_t DiskSize(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber == 0 ? SelectedDrive : driveNumber);
  if (drive == nullptr) return -1;
  struct statvfs facts;
  if (::fstatvfs(drive->Levels[0].Handle, &facts) != 0) return -1;
  return static_cast<int64_t>(facts.f_blocks) * static_cast<int64_t>(facts.f_frsize);
}

bool DriveExists(int driveNumber) { return DriveFor(driveNumber) != nullptr; }

int StatFinalName(ResolvedPath& resolved, struct stat& facts) {
  if (resolved.NameLength == 0) return ENOENT;
  return ::fstatat(resolved.DirectoryHandle, resolved.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

