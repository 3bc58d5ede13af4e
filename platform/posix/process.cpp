// The process on a POSIX host: its arguments and set-up, its end, the
// program's own file and its caller.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/handle_io.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/run_folder.h"
#include "platform/process.h"
#include "platform/process_host.h"

namespace {

// Deep trees hold one directory handle a level.
void RaiseHandleLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  rlim_t wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
  // An unlimited hard limit is still bounded by the system's maximum.
  limit.rlim_cur = wanted < (rlim_t{1} << 20) ? wanted : (rlim_t{1} << 20);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A write to a pipe whose reader has gone is a failed write, which the
// writer reports, never a signal that ends the process past the exit
// procedure.
void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

// Who the running program's own file is, so that no delete takes it.
bool ProgramKnown = false;
uint64_t ProgramDevice = 0;
uint64_t ProgramInode = 0;

void TakeProgramIdentity() {
  struct stat facts;
  bool known = false;
  int handle = OpenOwnProgram();
  if (handle >= 0) {
    known = ::fstat(handle, &facts) == 0;
    ::close(handle);
  }
  char path[PATH_MAX + 1];
  std::size_t length = 0;
  if (!known && ReadOwnProgramPath(ProgramArgument(), path, length) == 0)
    known = ::stat(path, &facts) == 0;
  if (!known) return;
  ProgramKnown = true;
  ProgramDevice = static_cast<uint64_t>(facts.st_dev);
  ProgramInode = static_cast<uint64_t>(facts.st_ino);
}

// ---------------------------------------------------------------------------
// The program file

// A host path split into its directory, opened, and its final name.
struct HostPlace {
  int Directory = -1;
  char Name[NAME_MAX + 1];
};

uint16_t OpenPlace(std::string_view path, HostPlace& place) {
  if (path.empty() || path.size() >= PATH_MAX) return 3;
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() > NAME_MAX) return 3;
  char directory[PATH_MAX];
  if (slash == std::string_view::npos) {
    std::memcpy(directory, ".", 2);
  } else if (slash == 0) {
    std::memcpy(directory, "/", 2);
  } else {
    std::memcpy(directory, path.data(), slash);
    directory[slash] = '\0';
  }
  std::memcpy(place.Name, name.data(), name.size());
  place.Name[name.size()] = '\0';
  place.Directory = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place.Directory < 0) return DosErrorFor(errno, HostOperation::Path);
  return 0;
}

void ClosePlace(HostPlace& place) {
  if (place.Directory >= 0) ::close(place.Directory);
  place.Directory = -1;
}

uint16_t OpenProgramFile(std::string_view path, int& handle) {
  char name[PATH_MAX];
  if (path.empty() || path.size() >= sizeof name) return 3;
  std::memcpy(name, path.data(), path.size());
  name[path.size()] = '\0';
  handle = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return DosErrorFor(errno, HostOperation::File);
  return 0;
}

// The program file that argv[0] names, resolved once, at the first call
// (before anything moves the working directory).
char ArgumentProgram[PATH_MAX + 1];
int ArgumentProgramError = -1;  // -1: not resolved yet

}  // namespace

// The copies of a store are named ".sweepo-store-PID-N" while they have a
// name; one whose process has ended is left over from a store that was
// killed, and the next store removes it.
namespace {
constexpr char CopyPrefix[] = ".sweepo-store-";
}  // namespace

void RemoveDeadCopies(int directory) {
  int scan = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* entries = ::fdopendir(scan);
  if (entries == nullptr) {
    ::close(scan);
    return;
  }
  while (struct dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    constexpr std::size_t prefixLength = sizeof CopyPrefix - 1;
    if (std::strncmp(name, CopyPrefix, prefixLength) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name + prefixLength, &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    if (pid == static_cast<long>(::getpid())) continue;
    // Alive (or another user's, which may not be looked at): left alone.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(entries), name, 0);
  }
  ::closedir(entries);
}

int CreateNamedCopy(int directory, char (&copyName)[NAME_MAX + 1]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(copyName, sizeof copyName, "%s%ld-%d", CopyPrefix, static_cast<long>(::getpid()), attempt);
    int copy = ::openat(directory, copyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy >= 0) return copy;
    if (errno != EEXIST) break;
  }
  copyName[0] = '\0';
  return -1;
}

// Gives a complete unnamed copy its name, for the rename over the program
// file. False with errno set.
bool NameUnnamedCopy(int copy, int directory, char (&copyName)[NAME_MAX + 1]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(copyName, sizeof copyName, "%s%ld-%d", CopyPrefix, static_cast<long>(::getpid()), attempt);
    int error = NameUnnamedFile(copy, directory, copyName);
    if (error == 0) return true;
    errno = error;
    if (error != EEXIST) break;
  }
  copyName[0] = '\0';
  return false;
}

namespace {

// The store in progress (see process_host.h). Written by the store's steps
// below only.
struct ProgramStore {
  HostPlace Place;
  int Original = -1;    // the program file, locked
  struct stat Facts;    // the locked file's
  int Copy = -1;
  bool Unnamed = false;  // the copy has no name yet
  char CopyName[NAME_MAX + 1];
};
ProgramStore Store;

}  // namespace

// ---------------------------------------------------------------------------
// The host's side of the process services

void BeginHostProcess(int&, char**&) {}

bool WorkingDirectoryHolds(std::string_view text) {
  if (text.empty() || text.size() >= PATH_MAX) return false;
  char name[PATH_MAX];
  std::memcpy(name, text.data(), text.size());
  name[text.size()] = '\0';
  struct stat facts;
  return ::fstatat(AT_FDCWD, name, &facts, AT_SYMLINK_NOFOLLOW) == 0;
}

ListPlace CheckListPlace(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  char directory[PATH_MAX];
  if (path.empty() || path.size() >= sizeof directory || slash == path.size() - 1) return ListPlace::NotAName;
  if (slash == std::string_view::npos) {
    std::memcpy(directory, ".", 2);
  } else {
    std::size_t length = slash == 0 ? 1 : slash;
    std::memcpy(directory, path.data(), length);
    directory[length] = '\0';
  }
  struct stat facts;
  if (::stat(directory, &facts) != 0 || !S_ISDIR(facts.st_mode)) return ListPlace::NoDirectory;
  return ListPlace::Usable;
}

void PrepareHostProcess() {
  // The whole root file system only when it is named.
  char working[PATH_MAX];
  if (DriveRoot(3).empty() && ::getcwd(working, sizeof working) != nullptr && std::strcmp(working, "/") == 0) {
    std::fprintf(stderr,
                 "sweepo: the working directory is /, the whole file system; to clean it all the same: "
                 "sweepo --drive C=/ C:\n");
    EndBeforeStart(2);
  }
  RaiseHandleLimit();
  IgnoreBrokenPipes();
  TakeProgramIdentity();
}

void EndHostProcess(uint16_t exitCode) {
  // Every end of the run passes here, a failed delete's too.
  RemoveRunFolders();
  std::fflush(stderr);
  _exit(exitCode & 0xFF);
}

// ---------------------------------------------------------------------------
// The portable ways of the host-specific calls

int ProgramPathFromArgument(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length) {
  if (ArgumentProgramError < 0) {
    ArgumentProgramError = ENOENT;
    char found[PATH_MAX];
    if (argument0 == nullptr || *argument0 == '\0') {
    } else if (std::strchr(argument0, '/') != nullptr) {
      ArgumentProgramError = ::realpath(argument0, found) != nullptr ? 0 : errno;
    } else {
      // A bare name was found on PATH, as the shell finds it: in the first
      // directory that holds an executable regular file of that name.
      const char* search = std::getenv("PATH");
      if (search == nullptr) search = "/usr/bin:/bin";
      std::size_t nameLength = std::strlen(argument0);
      while (ArgumentProgramError != 0) {
        const char* end = std::strchr(search, ':');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - search) : std::strlen(search);
        char candidate[PATH_MAX];
        if (length + 1 + nameLength < sizeof candidate) {
          if (length == 0) {
            std::memcpy(candidate, ".", 2);
            length = 1;
          } else {
            std::memcpy(candidate, search, length);
          }
          candidate[length] = '/';
          std::memcpy(candidate + length + 1, argument0, nameLength + 1);
          struct stat facts;
          if (::stat(candidate, &facts) == 0 && S_ISREG(facts.st_mode) && ::access(candidate, X_OK) == 0 &&
              ::realpath(candidate, found) != nullptr)
            ArgumentProgramError = 0;
        }
        if (end == nullptr) break;
        search = end + 1;
      }
    }
    if (ArgumentProgramError == 0) std::memcpy(ArgumentProgram, found, std::strlen(found) + 1);
  }
  if (ArgumentProgramError != 0) return ArgumentProgramError;
  length = std::strlen(ArgumentProgram);
  std::memcpy(path, ArgumentProgram, length + 1);
  return 0;
}

int RenameWithoutReplacingByLink(int directory, const char* from, const char* to) {
  // The link fails when the name exists: nothing can come in between.
  if (::linkat(directory, from, directory, to, 0) == 0) {
    if (::unlinkat(directory, from, 0) == 0) return 0;
    int error = errno;
    ::unlinkat(directory, to, 0);
    return error;
  }
  int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) return error;
  // A file system without hard links: a look, then the rename.
  struct stat facts;
  if (::fstatat(directory, to, &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------------
// The program file

uint16_t ReadProgramPath(PathText& path) {
  char target[PATH_MAX + 1];
  std::size_t length = 0;
  int error = ReadOwnProgramPath(ProgramArgument(), target, length);
  if (error == ENAMETOOLONG) return 201;
  if (error != 0) return DosErrorFor(error, HostOperation::File);
  if (length > PathCapacity) return 201;
  SetText(path, std::string_view(target, length));
  return 0;
}

uint16_t RenameProgramFile(std::string_view programPath, std::string_view newName) {
  if (newName.empty() || newName.size() > NAME_MAX || newName.find('/') != std::string_view::npos) return 3;
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  char target[NAME_MAX + 1];
  std::memcpy(target, newName.data(), newName.size());
  target[newName.size()] = '\0';
  // Never onto a file that is there already (DOS refuses; the host would
  // replace it).
  int error = RenameWithoutReplacing(place.Directory, place.Name, target);
  ClosePlace(place);
  return DosErrorFor(error, HostOperation::File);
}

uint16_t OpenProgramForReading(std::string_view programPath) {
  return OpenProgramFile(programPath, Store.Original);
}

bool IsProgramFile(uint64_t device, uint64_t inode) {
  return ProgramKnown && device == ProgramDevice && inode == ProgramInode;
}

bool ProgramFileWritable(std::string_view programPath) {
  HostPlace place;
  if (OpenPlace(programPath, place) != 0) return false;
  // A read-only program file (its owner-write bit clear) is not changed,
  // also by a user whom the host would let write it anyway (root); nor is
  // another user's, whose defaults are not this user's to set: the store
  // goes to the user's defaults file then.
  struct stat facts;
  bool writable = ::fstatat(place.Directory, place.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(facts.st_mode) && (facts.st_mode & S_IWUSR) != 0 && facts.st_uid == ::geteuid() &&
                  ::faccessat(place.Directory, place.Name, W_OK, AT_EACCESS) == 0 &&
                  ::faccessat(place.Directory, ".", W_OK, AT_EACCESS) == 0;
  ClosePlace(place);
  return writable;
}

uint16_t OpenStorePlace(std::string_view programPath) {
  Store.CopyName[0] = '\0';
  return OpenPlace(programPath, Store.Place);
}

uint16_t OpenStoredFile(uint64_t& size) {
  Store.Original = ::openat(Store.Place.Directory, Store.Place.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Store.Original < 0) return DosErrorFor(errno, HostOperation::File);
  if (::fstat(Store.Original, &Store.Facts) != 0 || !S_ISREG(Store.Facts.st_mode) ||
      (Store.Facts.st_mode & S_IWUSR) == 0) {
    CloseStoredFile();
    return 5;
  }
  size = static_cast<uint64_t>(Store.Facts.st_size);
  return 0;
}

void CloseStoredFile() {
  if (Store.Original >= 0) ::close(Store.Original);
  Store.Original = -1;
}

StoreLock LockStoredFile() {
  if (::flock(Store.Original, LOCK_EX | LOCK_NB) == 0) return StoreLock::Taken;
  if (errno != EWOULDBLOCK && errno != EINTR) return StoreLock::Absent;
  struct timespec wait = {0, 10 * 1000000L};
  ::nanosleep(&wait, nullptr);
  return StoreLock::Busy;
}

uint16_t StoredFileStillNamed() {
  struct stat named;
  if (::fstatat(Store.Place.Directory, Store.Place.Name, &named, AT_SYMLINK_NOFOLLOW) != 0)
    return DosErrorFor(errno, HostOperation::File);
  return named.st_dev == Store.Facts.st_dev && named.st_ino == Store.Facts.st_ino ? 0 : ProgramFileRefused;
}

uint16_t ReadStoredFile(uint8_t* buffer, std::size_t length, uint64_t offset, std::size_t& got) {
  ssize_t read = ReadSomeAt(Store.Original, buffer, length, offset);
  if (read < 0) return DosErrorFor(errno, HostOperation::File);
  got = static_cast<std::size_t>(read);
  return 0;
}

uint16_t CreateStoreCopy() {
  RemoveDeadCopies(Store.Place.Directory);
  // An unnamed file in the program's directory until it is complete, so
  // that a store killed meanwhile leaves nothing behind; where the host has
  // no unnamed files, a new name made only by this call.
  Store.Copy = CreateUnnamedFile(Store.Place.Directory, 0600);
  Store.Unnamed = Store.Copy >= 0;
  if (Store.Copy < 0) Store.Copy = CreateNamedCopy(Store.Place.Directory, Store.CopyName);
  return Store.Copy < 0 ? DosErrorFor(errno, HostOperation::Write) : 0;
}

uint16_t WriteStoreCopy(const uint8_t* bytes, std::size_t length) {
  int error = 0;
  return WriteWhole(Store.Copy, bytes, length, error) ? 0 : DosErrorFor(error, HostOperation::Write);
}

uint16_t FinishStoreCopy() {
  // The owner where the user may give it (root storing another user's
  // program), then the permission bits, which a change of owner can clear.
  if (::fchown(Store.Copy, Store.Facts.st_uid, Store.Facts.st_gid) != 0) {
  }
  if (::fchmod(Store.Copy, Store.Facts.st_mode & 07777) != 0 || ::fsync(Store.Copy) != 0)
    return DosErrorFor(errno, HostOperation::Write);
  return 0;
}

uint16_t RenameStoreCopy() {
  if (Store.Unnamed && !NameUnnamedCopy(Store.Copy, Store.Place.Directory, Store.CopyName))
    return DosErrorFor(errno, HostOperation::Write);
  if (::renameat(Store.Place.Directory, Store.CopyName, Store.Place.Directory, Store.Place.Name) != 0)
    return DosErrorFor(errno, HostOperation::Write);
  return 0;
}

uint16_t EndStore(uint16_t status) {
  if (Store.Copy >= 0) {
    if (::close(Store.Copy) != 0 && status == 0 && errno != EINTR) status = DosErrorFor(errno, HostOperation::Write);
    Store.Copy = -1;
    if (status != 0) {
      if (Store.CopyName[0] != '\0') ::unlinkat(Store.Place.Directory, Store.CopyName, 0);
    } else {
      ::fsync(Store.Place.Directory);
    }
  }
  // The lock goes with the handle, after the rename.
  CloseStoredFile();
  ClosePlace(Store.Place);
  return status;
}

uint16_t SetProgramFileTime(std::string_view programPath, uint32_t packedTime) {
  DateTime stamp;
  UnpackTime(packedTime, stamp);
  struct tm local = {};
  local.tm_year = stamp.Year - 1900;
  local.tm_mon = stamp.Month - 1;
  local.tm_mday = stamp.Day;
  local.tm_hour = stamp.Hour;
  local.tm_min = stamp.Minute;
  local.tm_sec = stamp.Second;
  local.tm_isdst = -1;
  time_t when = std::mktime(&local);
  if (when == static_cast<time_t>(-1)) return 5;
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  int error = ::utimensat(place.Directory, place.Name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  ClosePlace(place);
  return DosErrorFor(error, HostOperation::File);
}

void ReadBootSector(uint8_t, uint8_t (&sector)[512]) {
  std::memset(sector, 0, sizeof sector);
  sector[16] = 2;
  // The running program's own file, also after a store has put a new copy
  // in its place (the copy lies in the same directory, on the same file
  // system).
  int handle = OpenOwnProgram();
  if (handle < 0) {
    PathText path;
    if (ReadProgramPath(path) != 0) return;
    char name[PATH_MAX + 1];
    std::memcpy(name, path.Chars, path.Length);
    name[path.Length] = '\0';
    handle = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return;
  }
  if (OnRamDisk(handle)) sector[16] = 1;
  ::close(handle);
}

// ---------------------------------------------------------------------------
// The caller

bool CallerCheck() {
  if (!::isatty(0)) return false;
  char parent[PATH_MAX + 1];
  // A parent that cannot be looked at is not known to be another program.
  if (!ReadParentProgram(parent)) return false;

  // Without a list of shells no parent is known to be one.
  int shells = ::open("/etc/shells", O_RDONLY | O_CLOEXEC);
  if (shells < 0) return true;
  static char list[16384];
  std::size_t filled = 0;
  for (;;) {
    ssize_t got = ReadSome(shells, list + filled, sizeof list - 1 - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(shells);
  list[filled] = '\0';
  bool shell = false;
  char* line = list;
  while (!shell && *line != '\0') {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    char* start = line;
    while (*start == ' ' || *start == '\t') ++start;
    std::size_t length = std::strlen(start);
    while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t' || start[length - 1] == '\r'))
      start[--length] = '\0';
    if (start[0] == '/') {
      char resolved[PATH_MAX];
      if (::realpath(start, resolved) != nullptr && std::strcmp(resolved, parent) == 0) shell = true;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return !shell;
}
