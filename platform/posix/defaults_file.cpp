// The user's defaults file on a POSIX host: below $XDG_CONFIG_HOME (or
// ~/.config), opened by handle, never through a link, and only when the
// user alone may change it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/handle_io.h"
#include "platform/posix/host_calls.h"
#include "platform/process_host.h"

namespace {

// The store or read in progress. Written by the steps below only.
struct DefaultsStore {
  int Folder = -1;
  int Copy = -1;
  bool Unnamed = false;  // the copy has no name yet
  char CopyName[NAME_MAX + 1];
};
DefaultsStore Defaults;

// A host path as a C string; false where it does not fit.
bool CopyPath(std::string_view path, char (&name)[PATH_MAX]) {
  if (path.empty() || path.size() >= sizeof name) return false;
  std::memcpy(name, path.data(), path.size());
  name[path.size()] = '\0';
  return true;
}

// Why a folder or file of the user's own is not: its owner and who else may
// write it. Another user who may write the folder may put a file of
// anyone's in its place.
DefaultsFault OwnFolder(const struct stat& facts) {
  if (!S_ISDIR(facts.st_mode)) return DefaultsFault::FolderNotFolder;
  if (facts.st_uid != ::geteuid()) return DefaultsFault::FolderOtherOwner;
  if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) return DefaultsFault::FolderOpenToOthers;
  return DefaultsFault::None;
}

// Makes the folder `path` with mode 0700 unless it is there.
int MakeFolder(std::string_view path) {
  char name[PATH_MAX];
  if (!CopyPath(path, name)) return ENAMETOOLONG;
  if (::mkdir(name, 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

bool UserConfigFolder(PathText& folder) {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say: it would
  // name another folder in every working directory.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return SetText(folder, config);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  std::size_t length = std::strlen(home);
  while (length > 1 && home[length - 1] == '/') --length;
  if (!SetText(folder, std::string_view(home, length))) return false;
  if (length > 1 && !AppendChar(folder, '/')) return false;
  return AppendText(folder, ".config");
}

DefaultsFault OpenDefaultsFolder(std::string_view config, std::string_view folder, bool create, int& hostError) {
  hostError = 0;
  Defaults.CopyName[0] = '\0';
  if (create) {
    hostError = MakeFolder(config);
    if (hostError == 0) hostError = MakeFolder(folder);
    if (hostError != 0) return DefaultsFault::HostError;
  }
  char name[PATH_MAX];
  if (!CopyPath(folder, name)) {
    hostError = ENAMETOOLONG;
    return DefaultsFault::HostError;
  }
  Defaults.Folder = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Defaults.Folder < 0) {
    if (errno == ENOENT && !create) return DefaultsFault::Absent;
    if (errno == ELOOP || errno == ENOTDIR) return DefaultsFault::FolderNotFolder;
    hostError = errno;
    return DefaultsFault::HostError;
  }
  struct stat facts;
  if (::fstat(Defaults.Folder, &facts) != 0) {
    hostError = errno;
    return DefaultsFault::HostError;
  }
  return OwnFolder(facts);
}

DefaultsFault ReadDefaultsBytes(uint8_t* bytes, std::size_t capacity, uint64_t& size, int& hostError) {
  hostError = 0;
  size = 0;
  // Without blocking, so that a FIFO in its place is refused, not waited on.
  int file = ::openat(Defaults.Folder, DefaultsFileName.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    if (errno == ENOENT) return DefaultsFault::Absent;
    if (errno == ELOOP) return DefaultsFault::Link;
    hostError = errno;
    return DefaultsFault::HostError;
  }
  struct stat facts;
  DefaultsFault fault = DefaultsFault::None;
  if (::fstat(file, &facts) != 0) {
    hostError = errno;
    fault = DefaultsFault::HostError;
  } else if (!S_ISREG(facts.st_mode)) {
    fault = DefaultsFault::NotRegular;
  } else if (facts.st_uid != ::geteuid()) {
    fault = DefaultsFault::OtherOwner;
  } else if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fault = DefaultsFault::OpenToOthers;
  }
  if (fault == DefaultsFault::None) {
    size = static_cast<uint64_t>(facts.st_size);
    std::size_t want = size < capacity ? static_cast<std::size_t>(size) : capacity;
    std::size_t done = 0;
    while (done < want) {
      std::ptrdiff_t got = ReadSomeAt(file, bytes + done, want - done, done);
      if (got < 0) {
        hostError = errno;
        fault = DefaultsFault::HostError;
        break;
      }
      // Shorter than it said: its length is what was read.
      if (got == 0) {
        size = done;
        break;
      }
      done += static_cast<std::size_t>(got);
    }
  }
  ::close(file);
  return fault;
}

StoreLock LockDefaultsFolder() {
  if (::flock(Defaults.Folder, LOCK_EX | LOCK_NB) == 0) return StoreLock::Taken;
  if (errno != EWOULDBLOCK && errno != EINTR) return StoreLock::Absent;
  struct timespec wait = {0, 10 * 1000000L};
  ::nanosleep(&wait, nullptr);
  return StoreLock::Busy;
}

int WriteDefaultsCopy(const uint8_t* bytes, std::size_t length) {
  // An unnamed file until it is complete, so that a store killed meanwhile
  // leaves nothing behind; else a name that the next store removes once
  // this process has ended.
  RemoveDeadCopies(Defaults.Folder);
  Defaults.Copy = CreateUnnamedFile(Defaults.Folder, 0600);
  Defaults.Unnamed = Defaults.Copy >= 0;
  if (Defaults.Copy < 0) Defaults.Copy = CreateNamedCopy(Defaults.Folder, Defaults.CopyName);
  if (Defaults.Copy < 0) return errno;
  int error = 0;
  if (!WriteWhole(Defaults.Copy, bytes, length, error)) return error;
  if (::fchmod(Defaults.Copy, 0600) != 0 || ::fsync(Defaults.Copy) != 0) return errno;
  return 0;
}

int RenameDefaultsCopy() {
  if (Defaults.Unnamed && !NameUnnamedCopy(Defaults.Copy, Defaults.Folder, Defaults.CopyName)) return errno;
  if (::renameat(Defaults.Folder, Defaults.CopyName, Defaults.Folder, DefaultsFileName.data()) != 0) return errno;
  Defaults.CopyName[0] = '\0';
  ::fsync(Defaults.Folder);
  return 0;
}

void EndDefaultsStore() {
  if (Defaults.Copy >= 0) ::close(Defaults.Copy);
  Defaults.Copy = -1;
  if (Defaults.CopyName[0] != '\0' && Defaults.Folder >= 0) ::unlinkat(Defaults.Folder, Defaults.CopyName, 0);
  Defaults.CopyName[0] = '\0';
  // The lock goes with the folder's handle.
  if (Defaults.Folder >= 0) ::close(Defaults.Folder);
  Defaults.Folder = -1;
}
