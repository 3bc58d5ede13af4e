// Drives: the drive table, the chains of kept directory handles and the
// resolution of DOS paths below a drive's root.
#include "platform/drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_paths.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/host_specific.h"

namespace {

// Directories on the way to a name are opened for lookups only where the
// host allows it (LookupOpenFlags), so that a directory that may be searched
// but not read can still be passed through; the current directory is opened
// for reading, as the search reads it.
constexpr int ReadOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One kept level of a drive's chain. Its handle is kept, lent or handed
// over as drives.h says.
struct DirectoryLevel {
  int Handle;
  int LentTo;          // the search slot reading it (lent), or -1 (kept)
  bool Readable;       // opened for reading (else for lookups only)
  bool AtStart;        // nothing has read it since it was opened
  uint32_t NameStart;  // where the level's name starts in the drive's path
  uint32_t PathEnd;    // length of the drive's path down to this level
};

struct DriveRecord {
  bool Mapped;
  std::size_t RootLength;
  HostFacts RootFacts;
  int Depth;  // levels below the root; Levels[0] is the root
  PathText Below;  // the names below the root, "SRC\Old"; empty at the root
  char Root[PathCapacity + 1];
  DirectoryLevel Levels[DirectoryDepthCapacity];
};

DriveRecord Drives[DriveCount];
// The DOS current drive (1 = A). Written by SetUpDrives and ChangeDirectory.
int SelectedDrive = 3;

// Scratch of one resolution: the lexical names of a path, and for a change
// of directory the handles and spelling of the levels still to be entered.
std::string_view Components[2 * DirectoryDepthCapacity + 2];
int NewHandles[DirectoryDepthCapacity];
bool NewReadable[DirectoryDepthCapacity];
uint32_t NewNameStarts[DirectoryDepthCapacity];
uint32_t NewPathEnds[DirectoryDepthCapacity];
PathText NewBelow;
alignas(8) unsigned char ScanBuffer[8192];

int DriveIndex(const DriveRecord& drive) { return static_cast<int>(&drive - Drives) + 1; }

DriveRecord* DriveFor(int driveNumber) {
  if (driveNumber < 1 || driveNumber > DriveCount) return nullptr;
  DriveRecord& drive = Drives[driveNumber - 1];
  return drive.Mapped ? &drive : nullptr;
}

std::string_view LevelName(const DriveRecord& drive, int level) {
  const DirectoryLevel& l = drive.Levels[level];
  return std::string_view(drive.Below.Chars + l.NameStart, l.PathEnd - l.NameStart);
}

// The level handle that the process's working directory was last set to by
// the test of a chain (see LevelAtItsPath), or -1. Its number may be taken
// by another handle once it is closed, so closing it forgets it.
int WorkingDirectoryHandle = -1;
char WorkingPath[PATH_MAX + 1];

// The last test that found a chain in place: the drive, the deepest level it
// covered and when. It stands for the levels down to that one while they are
// kept, for FreshNanoseconds; a level entered from the deepest level while
// it is fresh is covered too, since it was opened through a handle inside
// the tree. Written by ChainInPlace, DropLevels and EnterComponents.
struct InPlaceRecord {
  int Drive = 0;
  int Level = -1;
  uint64_t Clock = 0;
};
InPlaceRecord LastInPlace;

void CloseLevel(DirectoryLevel& level) {
  if (level.Handle == WorkingDirectoryHandle) WorkingDirectoryHandle = -1;
  if (level.LentTo >= 0) {
    TakeOverSearchHandle(level.LentTo);
  } else if (level.Handle >= 0) {
    ::close(level.Handle);
  }
  level.Handle = -1;
  level.LentTo = -1;
}

// Drops the levels below `depth`; a level that a search still reads is
// handed over to it.
void DropLevels(DriveRecord& drive, int depth) {
  if (LastInPlace.Drive == DriveIndex(drive) && LastInPlace.Level > depth) LastInPlace.Level = depth;
  while (drive.Depth > depth) {
    CloseLevel(drive.Levels[drive.Depth]);
    --drive.Depth;
  }
  drive.Below.Length = drive.Levels[drive.Depth].PathEnd;
}

void UnmapDrive(DriveRecord& drive) {
  if (!drive.Mapped) return;
  DropLevels(drive, 0);
  CloseLevel(drive.Levels[0]);
  drive.Mapped = false;
}

uint16_t ParseStart(std::string_view path, PathStart& start) {
  uint16_t status = SplitDrive(path, SelectedDrive, start);
  if (status != 0) return status;
  return DriveFor(start.Drive) == nullptr ? DosInvalidDrive : 0;
}

// The lexical names of the path from the root (see LexicalNames).
int LexicalComponents(const DriveRecord& drive, const PathStart& start, std::string_view& lastRaw) {
  return LexicalNames(std::string_view(drive.Below.Chars, drive.Levels[drive.Depth].PathEnd), start, Components,
                      static_cast<int>(std::size(Components)), lastRaw);
}

// How many leading names of the lexical path are the drive's kept levels.
int CommonLevels(const DriveRecord& drive, int count) {
  int k = 0;
  while (k < count && k < drive.Depth && Components[k] == LevelName(drive, k + 1)) ++k;
  return k;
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

// Makes the lexical path Components[0, count) the drive's current
// directory. Nothing changes when it fails.
uint16_t EnterComponents(DriveRecord& drive, int count, NameLookup lookup) {
  if (count >= DirectoryDepthCapacity) return 3;
  int common = CommonLevels(drive, count);
  SetText(NewBelow, std::string_view(drive.Below.Chars, drive.Levels[common].PathEnd));
  int parent = drive.Levels[common].Handle;
  int opened = 0;
  uint16_t status = 0;
  for (int i = common; i < count; ++i) {
    bool target = i == count - 1;
    char name[NameCapacity + 1];
    int error = 0;
    // Reading a directory is not enough to work in it: the one entered must
    // be searchable too.
    int handle = OpenDirectory(parent, Components[i], ReadOpenFlags, drive.RootFacts, lookup, name, error, target);
    bool readable = handle >= 0;
    if (handle < 0 && error == EACCES && !target) {
      // A directory that may be passed through but not read.
      handle = OpenDirectory(parent, Components[i], LookupOpenFlags, drive.RootFacts, lookup, name, error);
    }
    if (handle < 0) {
      status = DosErrorFor(error, HostOperation::EnterDirectory);
      break;
    }
    NewHandles[opened] = handle;
    NewReadable[opened] = readable;
    ++opened;
    // The path with its drive letter, colon and backslash, and the search's
    // pattern behind it, must fit a path.
    std::size_t needed = std::strlen(name) + (NewBelow.Length > 0 ? 1 : 0);
    if (!DirectoryPathFits(3 + NewBelow.Length + needed)) {
      status = 3;
      break;
    }
    if (NewBelow.Length > 0) AppendChar(NewBelow, '\\');
    NewNameStarts[opened - 1] = static_cast<uint32_t>(NewBelow.Length);
    AppendText(NewBelow, name);
    NewPathEnds[opened - 1] = static_cast<uint32_t>(NewBelow.Length);
    parent = handle;
  }
  if (status != 0) {
    for (int i = 0; i < opened; ++i) {
      if (NewHandles[i] == WorkingDirectoryHandle) WorkingDirectoryHandle = -1;
      ::close(NewHandles[i]);
    }
    return status;
  }
  DropLevels(drive, common);
  SetText(drive.Below, NewBelow);
  bool covered = LastInPlace.Drive == DriveIndex(drive) && LastInPlace.Level == common &&
                 MonotonicNanoseconds() - LastInPlace.Clock < FreshNanoseconds;
  for (int i = 0; i < opened; ++i) {
    DirectoryLevel& level = drive.Levels[++drive.Depth];
    level.Handle = NewHandles[i];
    level.LentTo = -1;
    level.Readable = NewReadable[i];
    level.AtStart = true;
    level.NameStart = NewNameStarts[i];
    level.PathEnd = NewPathEnds[i];
  }
  if (covered) LastInPlace.Level = drive.Depth;
  return 0;
}

}  // namespace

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
  std::string_view root(drive.Root, drive.RootLength);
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
bool LevelInPlace(const DriveRecord& drive, int level) {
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

uint64_t MonotonicNanoseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool ChainInPlace(int driveNumber, int level, uint64_t notBefore) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || level < 0 || level > drive->Depth) return false;
  uint64_t now = MonotonicNanoseconds();
  if (LastInPlace.Drive == driveNumber && LastInPlace.Level >= level && LastInPlace.Clock >= notBefore &&
      now - LastInPlace.Clock < FreshNanoseconds)
    return true;
  if (!LevelInPlace(*drive, level)) return false;
  LastInPlace = InPlaceRecord{driveNumber, level, now};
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
  UnmapDrive(drive);
  drive.Mapped = true;
  drive.RootLength = std::strlen(root);
  std::memcpy(drive.Root, root, drive.RootLength + 1);
  drive.RootFacts = facts;
  drive.Depth = 0;
  drive.Below.Length = 0;
  drive.Levels[0] = DirectoryLevel{handle, -1, readable, false, 0, 0};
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
    std::string_view root(drive.Root, drive.RootLength);
    bool holds = place.substr(0, root.size()) == root &&
                 (root == "/" || place.size() == root.size() || place[root.size()] == '/');
    if (holds && (best == nullptr || drive.RootLength > best->RootLength)) best = &drive;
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
    std::string_view below = std::string_view(working).substr(best->RootLength);
    int count = 0;
    bool nameable = true;
    std::size_t i = 0;
    while (i < below.size()) {
      while (i < below.size() && below[i] == '/') ++i;
      std::size_t j = i;
      while (j < below.size() && below[j] != '/') {
        if (UnnameableByte(static_cast<unsigned char>(below[j]))) nameable = false;
        ++j;
      }
      if (j > i) {
        if (count < DirectoryDepthCapacity) {
          Components[count++] = below.substr(i, j - i);
        } else {
          nameable = false;
        }
      }
      i = j;
    }
    DropLevels(*best, 0);
    if (nameable && EnterComponents(*best, count, NameLookup::Exact) == 0) {
      SelectedDrive = DriveIndex(*best);
      return 0;
    }
  }
  for (DriveRecord& drive : Drives) {
    if (drive.Mapped) {
      DropLevels(drive, 0);
      SelectedDrive = DriveIndex(drive);
      return 0;
    }
  }
  return DosInvalidDrive;
}

std::string_view DriveRoot(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  return drive ? std::string_view(drive->Root, drive->RootLength) : std::string_view();
}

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
  return drive ? &drive->RootFacts : nullptr;
}

int CurrentDriveNumber() { return SelectedDrive; }

bool CurrentDirectoryInPlace() {
  DriveRecord* drive = DriveFor(SelectedDrive);
  return drive != nullptr && ChainInPlace(SelectedDrive, drive->Depth);
}

int64_t DiskSize(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber == 0 ? SelectedDrive : driveNumber);
  if (drive == nullptr) return -1;
  struct statvfs facts;
  if (::fstatvfs(drive->Levels[0].Handle, &facts) != 0) return -1;
  return static_cast<int64_t>(facts.f_blocks) * static_cast<int64_t>(facts.f_frsize);
}

// ---------------------------------------------------------------------------
// Current directory

uint16_t ChangeDirectory(std::string_view path) {
  PathStart start;
  uint16_t status = ParseStart(path, start);
  if (status != 0) return status;
  DriveRecord& drive = Drives[start.Drive - 1];
  if (start.Rest.empty()) {
    if (!start.DriveGiven) return 3;
    SelectedDrive = start.Drive;
    return 0;
  }
  std::string_view lastRaw;
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  status = EnterComponents(drive, count, NameLookup::Exact);
  if (status == 0) SelectedDrive = start.Drive;
  return status;
}

uint16_t GetCurrentDirectory(int driveNumber, PathText& directory) {
  int number = driveNumber == 0 ? SelectedDrive : driveNumber;
  DriveRecord* drive = DriveFor(number);
  if (drive == nullptr) return DosInvalidDrive;
  directory.Length = 0;
  AppendChar(directory, static_cast<char>('A' + number - 1));
  AppendText(directory, ":\\");
  AppendText(directory, drive->Below);
  return 0;
}

// ---------------------------------------------------------------------------
// Resolution for the services

bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]) {
  if (name.size() > NameCapacity || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return true;
}

uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved, NameLookup lookup) {
  resolved.DirectoryHandle = -1;
  resolved.OwnsHandle = false;
  resolved.KeptLevel = -1;
  resolved.NameLength = 0;
  resolved.Name[0] = '\0';
  PathStart start;
  uint16_t status = ParseStart(path, start);
  if (status != 0) return status;
  resolved.Drive = start.Drive;
  DriveRecord& drive = Drives[start.Drive - 1];

  // The walk's own case: a name in the current directory, given bare or
  // behind the current directory's full path.
  std::string_view rest = start.Rest;
  std::size_t lastSeparator = rest.find_last_of("\\/");
  std::string_view name = lastSeparator == std::string_view::npos ? rest : rest.substr(lastSeparator + 1);
  bool plainName = !name.empty() && name != "." && name != "..";
  bool current = false;
  if (plainName) {
    if (lastSeparator == std::string_view::npos) {
      current = true;
    } else if (start.Absolute) {
      // Below holds real names joined by backslashes only, so a directory
      // part equal to it has no "." or ".." in it either.
      std::string_view directory = lastSeparator == 0 ? std::string_view() : rest.substr(1, lastSeparator - 1);
      current = directory == drive.Below.view();
    }
  }
  if (current) {
    if (!CopyName(name, resolved.Name)) return 3;
    resolved.NameLength = name.size();
    resolved.DirectoryHandle = drive.Levels[drive.Depth].Handle;
    resolved.KeptLevel = drive.Depth;
    resolved.AtRoot = drive.Depth == 0;
    return 0;
  }

  std::string_view lastRaw;
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  if (!lastRaw.empty() && count > 0) {
    // The final name, also where a final "." or ".." named a directory.
    if (!CopyName(Components[count - 1], resolved.Name)) return 3;
    resolved.NameLength = Components[count - 1].size();
    --count;
  }
  int common = CommonLevels(drive, count);
  resolved.AtRoot = count == 0;
  if (common == count) {
    resolved.DirectoryHandle = drive.Levels[common].Handle;
    resolved.KeptLevel = common;
    return 0;
  }
  int handle = drive.Levels[common].Handle;
  bool owned = false;
  for (int i = common; i < count; ++i) {
    char spelled[NameCapacity + 1];
    int error = 0;
    int next = OpenDirectory(handle, Components[i], LookupOpenFlags, drive.RootFacts, lookup, spelled, error);
    if (owned) ::close(handle);
    if (next < 0) return DosErrorFor(error, HostOperation::Path);
    handle = next;
    owned = true;
  }
  resolved.DirectoryHandle = handle;
  resolved.OwnsHandle = true;
  return 0;
}

void ReleaseResolved(ResolvedPath& resolved) {
  if (resolved.OwnsHandle && resolved.DirectoryHandle >= 0) ::close(resolved.DirectoryHandle);
  resolved.DirectoryHandle = -1;
  resolved.OwnsHandle = false;
}

int StatFinalName(ResolvedPath& resolved, struct stat& facts) {
  if (resolved.NameLength == 0) return ENOENT;
  return ::fstatat(resolved.DirectoryHandle, resolved.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool LendKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  if (kept.LentTo >= 0 || !kept.Readable) return false;
  // Rewound, unless nothing has read it yet.
  if (!kept.AtStart && ::lseek(kept.Handle, 0, SEEK_SET) != 0) return false;
  kept.AtStart = false;
  kept.LentTo = slot;
  return true;
}

bool ReturnKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  if (kept.LentTo != slot) return false;
  kept.LentTo = -1;
  return true;
}
