// Directories and files with the calls only Linux has. openat2 refuses to
// cross a mount. statx gives mount ids. getdents64 reads in batches.
// renameat2 renames without replacing. O_TMPFILE makes unnamed files. /proc
// names open handles. inotify watches the moves of a directory's
// subdirectories. Each falls back to the portable way where the kernel or
// the file system lacks it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/host_calls.h"

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

const int LookupOpenFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

namespace {

// Set once the kernel has said that it lacks a call.
bool NoOpenat2 = false;
bool NoStatx = false;

// statx tells the mount an entry lies on, which tells a bind mount of a
// directory of the same file system from the directory itself.
constexpr unsigned FactsMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_MNT_ID;

int FactsByStatx(int directory, const char* name, int flags, HostFacts& facts) {
  struct statx x;
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, FactsMask, &x) != 0) return errno;
  facts.Mode = x.stx_mode;
  facts.Device = static_cast<uint64_t>(makedev(x.stx_dev_major, x.stx_dev_minor));
  facts.Inode = x.stx_ino;
  facts.MountKnown = (x.stx_mask & STATX_MNT_ID) != 0;
  facts.Mount = facts.MountKnown ? x.stx_mnt_id : 0;
  facts.Size = x.stx_size;
  facts.ModifiedSeconds = x.stx_mtime.tv_sec;
  facts.ModifiedNanoseconds = x.stx_mtime.tv_nsec;
  return 0;
}


}  // namespace

int ReadHostFacts(int directory, const char* name, HostFacts& facts) {
  if (!NoStatx) {
    int error = FactsByStatx(directory, name, 0, facts);
    if (error != ENOSYS) return error;
    NoStatx = true;
  }
  return ReadHostFactsByStat(directory, name, facts);
}

int ReadHandleFacts(int handle, HostFacts& facts) {
  if (!NoStatx) {
    int error = FactsByStatx(handle, "", AT_EMPTY_PATH, facts);
    if (error != ENOSYS) return error;
    NoStatx = true;
  }
  return ReadHandleFactsByStat(handle, facts);
}

int OpenDirectoryBelow(int parent, const char* name, int flags, const HostFacts& root, int& error) {
  // The kernel refuses to cross a mount or follow a link in the one call
  // that opens the name, so that nothing can be put in between.
  if (!NoOpenat2) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long handle = ::syscall(SYS_openat2, parent, name, &how, sizeof how);
    if (handle >= 0) return static_cast<int>(handle);
    error = errno;
    if (error != ENOSYS) {
      // A mount point is no directory of this drive; a link is no directory.
      if (error == EXDEV) error = ENOENT;
      if (error == ELOOP) error = ENOTDIR;
      return -1;
    }
    NoOpenat2 = true;
  }
  return OpenDirectoryBelowByLooking(parent, name, flags, root, error);
}

bool DescentRefusesMounts() {
  // Known once the kernel has answered an openat2: where no directory has
  // been opened yet, the root is, once.
  static bool asked = false;
  if (!asked && !NoOpenat2) {
    asked = true;
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(O_PATH | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long handle = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (handle >= 0) {
      ::close(static_cast<int>(handle));
    } else if (errno == ENOSYS) {
      NoOpenat2 = true;
    }
  }
  return !NoOpenat2;
}

int StartDirectoryRead(DirectoryRead& read, int handle) {
  read.Handle = handle;
  return 0;
}

long ReadDirectoryBatch(DirectoryRead& read, unsigned char* buffer, std::size_t size) {
  return static_cast<long>(::getdents64(read.Handle, buffer, size));
}

BatchEntry EntryAt(const unsigned char* buffer, std::size_t offset) {
  const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
  return BatchEntry{entry->d_name, KindOfDirectoryType(entry->d_type), entry->d_ino, offset + entry->d_reclen};
}

void EndDirectoryRead(DirectoryRead& read) { read.Handle = -1; }

int RenameWithoutReplacing(int directory, const char* from, const char* to) {
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  // A file system that cannot rename so.
  if (error == EINVAL || error == ENOSYS) return RenameWithoutReplacingByLink(directory, from, to);
  return error;
}

int RenameReplacingNothing(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  // A file system that cannot rename so.
  return error == EINVAL || error == ENOSYS ? ENOSYS : error;
}

int CreateUnnamedFile(int directory, int mode) {
  return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

int NameUnnamedFile(int handle, int directory, const char* name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
  return ::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

bool HostPathOfHandle(int handle, char (&path)[PATH_MAX]) {
  if (handle < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  path[n] = '\0';
  return true;
}

int StartDirectoryWatcher() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

int WatchSubdirectoryMoves(int watcher, int handle) {
  // The handle's own directory, through its name in /proc, which leads to
  // the open directory wherever it is now; never a link met on the way.
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle);
  return ::inotify_add_watch(watcher, self, IN_MOVED_FROM | IN_DELETE_SELF | IN_ONLYDIR);
}

void EndDirectoryWatch(int watcher, int watch) { ::inotify_rm_watch(watcher, watch); }

int ReadWatchNews(int watcher, WatchNews* news, int capacity) {
  alignas(struct inotify_event) char buffer[4096];
  int count = 0;
  // A read that held only files moved out is no news, and more may wait
  // behind it: the watcher is read again until it is empty or has news.
  while (count == 0) {
    ssize_t got = ::read(watcher, buffer, sizeof buffer);
    if (got < 0) return errno == EAGAIN ? 0 : -1;
    if (got == 0) return -1;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
      if (count == capacity - 1) {
        // More than the caller has room for: it learns that news was lost.
        news[count++] = WatchNews{-1, false};
        break;
      }
      struct inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      // A file moved out of a watched directory moves no level.
      if ((event.mask & IN_MOVED_FROM) && !(event.mask & IN_ISDIR)) continue;
      bool lost = (event.mask & IN_Q_OVERFLOW) != 0;
      news[count++] = WatchNews{lost ? -1 : event.wd, (event.mask & IN_IGNORED) != 0};
    }
  }
  return count;
}
