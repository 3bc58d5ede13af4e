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
#include "platform/host_io.h"
#include "platform/posix/host_calls.h"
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

alignas(8) uint8_t CopyBuffer[1 << 16];

// The program file that argv[0] names, resolved once, at the first call
// (before anything moves the working directory).
char ArgumentProgram[PATH_MAX + 1];
int ArgumentProgramError = -1;  // -1: not resolved yet

// The copies of a store are named ".sweepo-store-PID-N" while they have a
// name; one whose process has ended is left over from a store that was
// killed, and the next store removes it.
constexpr char CopyPrefix[] = ".sweepo-store-";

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

// How long a store waits for another store that holds the program file.
constexpr int LockWaitRounds = 1000;  // of 10 ms
constexpr int LockAttempts = 20;

// Opens the program file of `place` and takes the stores' lock on it, held
// until the handle is closed. The lock belongs to the file, so a store that
// waited for it makes sure afterwards that the name still names the file it
// locked: when another store renamed its copy over it meanwhile, the new
// file is opened and locked in turn. `facts` are the locked file's.
uint16_t LockProgramFile(HostPlace& place, int& handle, struct stat& facts) {
  for (int attempt = 0; attempt < LockAttempts; ++attempt) {
    handle = ::openat(place.Directory, place.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return DosErrorFor(errno, HostOperation::File);
    if (::fstat(handle, &facts) != 0 || !S_ISREG(facts.st_mode) || (facts.st_mode & S_IWUSR) == 0) {
      ::close(handle);
      return 5;
    }
    bool locked = false;
    for (int round = 0; !locked && round < LockWaitRounds; ++round) {
      if (::flock(handle, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
      } else if (errno == EWOULDBLOCK || errno == EINTR) {
        struct timespec wait = {0, 10 * 1000000L};
        ::nanosleep(&wait, nullptr);
      } else {
        // A file system without locks: the identity test before the rename
        // is all there is.
        locked = true;
      }
    }
    if (!locked) {
      // Held by another for longer than any store takes.
      ::close(handle);
      return ProgramFileRefused;
    }
    struct stat named;
    if (::fstatat(place.Directory, place.Name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      ::close(handle);
      return DosErrorFor(error, HostOperation::File);
    }
    if (named.st_dev == facts.st_dev && named.st_ino == facts.st_ino) return 0;
    ::close(handle);
  }
  return ProgramFileRefused;
}

// 0 when the `length` bytes at `offset` of the open file are `expected`,
// ProgramFileRefused when they differ, or a DOS status.
uint16_t CompareProgramBytes(int handle, uint64_t offset, const uint8_t* expected, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    std::size_t want = length - done < sizeof CopyBuffer ? length - done : sizeof CopyBuffer;
    ssize_t got = ReadSomeAt(handle, CopyBuffer, want, offset + done);
    if (got < 0) return DosErrorFor(errno, HostOperation::File);
    if (got == 0) return 100;
    if (std::memcmp(CopyBuffer, expected + done, static_cast<std::size_t>(got)) != 0) return ProgramFileRefused;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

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

void EndHostProcess(uint16_t exitCode) { _exit(exitCode & 0xFF); }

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

uint16_t FindInProgramFile(std::string_view programPath, const uint8_t* pattern, std::size_t length,
                           uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (length == 0) return 0;
  // The pattern must leave room in the buffer for the next piece of the file.
  if (length > sizeof CopyBuffer / 2) return 8;
  int handle;
  uint16_t status = OpenProgramFile(programPath, handle);
  if (status != 0) return status;
  // The buffer holds the last length - 1 bytes of the previous piece in
  // front of the next one, so that a place across two reads is found.
  std::size_t kept = 0;
  uint64_t keptStart = 0;  // file offset of CopyBuffer[0]
  for (;;) {
    ssize_t got = ReadSome(handle, CopyBuffer + kept, sizeof CopyBuffer - kept);
    if (got < 0) {
      status = DosErrorFor(errno, HostOperation::File);
      break;
    }
    if (got == 0) break;
    std::size_t filled = kept + static_cast<std::size_t>(got);
    kept = FindInPiece(CopyBuffer, filled, pattern, length, keptStart, offsets, capacity, count);
  }
  ::close(handle);
  return status;
}

uint16_t ReadProgramFileAt(std::string_view programPath, uint64_t offset, uint8_t* buffer,
                           std::size_t length) {
  int handle;
  uint16_t status = OpenProgramFile(programPath, handle);
  if (status != 0) return status;
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ReadSomeAt(handle, buffer + done, length - done, offset + done);
    if (got < 0) {
      status = DosErrorFor(errno, HostOperation::File);
      break;
    }
    if (got == 0) {
      status = 100;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(handle);
  return status;
}

bool IsProgramFile(uint64_t device, uint64_t inode) {
  return ProgramKnown && device == ProgramDevice && inode == ProgramInode;
}

bool ProgramFileWritable(std::string_view programPath) {
  HostPlace place;
  if (OpenPlace(programPath, place) != 0) return false;
  // A read-only program file (its owner-write bit clear) is not changed,
  // also by a user whom the host would let write it anyway (root).
  struct stat facts;
  bool writable = ::fstatat(place.Directory, place.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(facts.st_mode) && (facts.st_mode & S_IWUSR) != 0 &&
                  ::faccessat(place.Directory, place.Name, W_OK, AT_EACCESS) == 0 &&
                  ::faccessat(place.Directory, ".", W_OK, AT_EACCESS) == 0;
  ClosePlace(place);
  return writable;
}

uint16_t PatchProgramFile(std::string_view programPath, uint64_t offset, const uint8_t* expected,
                          const uint8_t* bytes, std::size_t length) {
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  int original = -1;
  struct stat facts;
  status = LockProgramFile(place, original, facts);
  if (status != 0) {
    ClosePlace(place);
    return status;
  }
  uint64_t size = static_cast<uint64_t>(facts.st_size);
  if (offset > size || length > size - offset) {
    // The bytes to be replaced are not all in the file.
    ::close(original);
    ClosePlace(place);
    return 100;
  }
  // The bytes as this run found them, in the file that is copied; another
  // store cannot change them while the lock is held.
  status = CompareProgramBytes(original, offset, expected, length);
  if (status != 0) {
    ::close(original);
    ClosePlace(place);
    return status;
  }

  RemoveDeadCopies(place.Directory);
  // The copy: an unnamed file in the program's directory until it is
  // complete, so that a store killed meanwhile leaves nothing behind; where
  // the host has no unnamed files, a new name made only by this call.
  char copyName[NAME_MAX + 1];
  copyName[0] = '\0';
  int copy = CreateUnnamedFile(place.Directory, 0600);
  bool unnamed = copy >= 0;
  if (copy < 0) {
    copy = CreateNamedCopy(place.Directory, copyName);
    if (copy < 0) {
      status = DosErrorFor(errno, HostOperation::Write);
      ::close(original);
      ClosePlace(place);
      return status;
    }
  }

  int error = 0;
  bool replaced = false;
  uint64_t position = 0;
  while (error == 0 && position < size) {
    std::size_t want = sizeof CopyBuffer;
    if (size - position < want) want = static_cast<std::size_t>(size - position);
    ssize_t got = ReadSomeAt(original, CopyBuffer, want, position);
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) {
      // The file became shorter while it was copied.
      error = EIO;
      break;
    }
    std::size_t piece = static_cast<std::size_t>(got);
    // The patched bytes that fall into this piece.
    uint64_t from = offset > position ? offset : position;
    uint64_t to = offset + length < position + piece ? offset + length : position + piece;
    if (from < to)
      std::memcpy(CopyBuffer + (from - position), bytes + (from - offset), static_cast<std::size_t>(to - from));
    if (!WriteWhole(copy, CopyBuffer, piece, error)) break;
    position += piece;
  }
  if (error == 0) {
    // The owner where the user may give it (root storing another user's
    // program), then the permission bits, which a change of owner can clear.
    if (::fchown(copy, facts.st_uid, facts.st_gid) != 0) {
    }
    if (::fchmod(copy, facts.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(copy) != 0) error = errno;
  if (error == 0) {
    // Still the file that was copied?
    struct stat now;
    if (::fstatat(place.Directory, place.Name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (now.st_dev != facts.st_dev || now.st_ino != facts.st_ino) {
      // Replaced by a program that takes no lock: its file stays.
      replaced = true;
    }
  }
  if (error == 0 && !replaced && unnamed && !NameUnnamedCopy(copy, place.Directory, copyName)) error = errno;
  if (error == 0 && !replaced && ::renameat(place.Directory, copyName, place.Directory, place.Name) != 0)
    error = errno;
  if (::close(copy) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0 || replaced) {
    if (copyName[0] != '\0') ::unlinkat(place.Directory, copyName, 0);
  } else {
    ::fsync(place.Directory);
  }
  // The lock goes with the handle, after the rename.
  ::close(original);
  ClosePlace(place);
  if (replaced) return ProgramFileRefused;
  return DosErrorFor(error, HostOperation::Write);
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
