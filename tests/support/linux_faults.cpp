// The faults and watches of host_faults.h with Linux's calls: mount and
// umount2, inotify, and fanotify's permission events.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // O_LARGEFILE, also in a build with POSIX alone declared
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/host_faults.h"

namespace host_faults {

// Succeeds only where the process may mount, which usually means root. Any failure comes back as
// plain false, with the reason left in errno.
bool MountTmpfs(const std::string& where, const std::string& options) {
  return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool RemountReadOnly(const std::string& where, const std::string& options) {
  // MS_REMOUNT changes the mount already at `where`, so its files stay. The kernel refuses with
  // EBUSY while a file there is open for writing.
  return ::mount("tmpfs", where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
}

bool BindMount(const std::string& from, const std::string& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// MNT_DETACH takes the mount out of the tree at once, even while something in it is in use.
void Unmount(const std::string& where) { ::umount2(where.c_str(), MNT_DETACH); }

// Without MNT_DETACH the kernel refuses a mount in use, and that mount then simply stays.
void UnmountIfIdle(const std::string& where) { ::umount(where.c_str()); }

// IN_NONBLOCK lets ReadChanges return an empty list when nothing is queued, instead of blocking.
int OpenDirectoryWatcher() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

// Returns the watch descriptor that ReadChanges reports with each change, or -1 on failure.
// Watching the same directory again on one watcher replaces its mask and gives the same
// descriptor.
int WatchDirectory(int watcher, const std::string& directory, unsigned changes) {
  uint32_t mask = 0;
  if (changes & EntryCreated) mask |= IN_CREATE;
  if (changes & EntryDeleted) mask |= IN_DELETE;
  if (changes & EntryMovedOut) mask |= IN_MOVED_FROM;
  if (changes & AttributesChanged) mask |= IN_ATTRIB;
  if (changes & DirectoryMoved) mask |= IN_MOVE_SELF;
  return ::inotify_add_watch(watcher, directory.c_str(), mask);
}

bool WaitForChanges(int watcher, int timeout_ms) {
  pollfd ready{watcher, POLLIN, 0};
  return ::poll(&ready, 1, timeout_ms) > 0;
}

std::vector<WatchedChange> ReadChanges(int watcher) {
  std::vector<WatchedChange> changes;
  alignas(struct inotify_event) char buffer[65536];
  ssize_t got = ::read(watcher, buffer, sizeof buffer);
  // A failed read gives -1, so the loop is skipped and the list stays empty.
  for (ssize_t at = 0; at < got;) {
    struct inotify_event event;
    std::memcpy(&event, buffer + at, sizeof event);
    unsigned change = 0;
    if (event.mask & IN_CREATE) change |= EntryCreated;
    if (event.mask & IN_DELETE) change |= EntryDeleted;
    if (event.mask & IN_MOVED_FROM) change |= EntryMovedOut;
    if (event.mask & IN_ATTRIB) change |= AttributesChanged;
    if (event.mask & IN_MOVE_SELF) change |= DirectoryMoved;
    // The name follows the event, padded with NULs.
    std::string name = event.len > 0 ? std::string(buffer + at + sizeof event).c_str() : "";
    // When the kernel's queue overflows, the event has descriptor -1, no name and no change bits;
    // only the flag tells that changes were lost.
    changes.push_back({event.wd, change, (event.mask & IN_Q_OVERFLOW) != 0, name});
    // Records vary in length: a 16-byte header with a name padded to 16 bytes moves on by 32.
    at += static_cast<ssize_t>(sizeof event + event.len);
  }
  return changes;
}

void CloseDirectoryWatcher(int watcher) { ::close(watcher); }

int OpenAccessGate() { return ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE); }

bool HoldAccesses(int gate, const std::string& path, HeldAccess kind) {
  // Read marks `path` itself; the other kind also covers opens of a directory's direct children.
  uint64_t mask = kind == HeldAccess::Read ? FAN_ACCESS_PERM : FAN_OPEN_PERM | FAN_EVENT_ON_CHILD;
  return ::fanotify_mark(gate, FAN_MARK_ADD, mask, AT_FDCWD, path.c_str()) == 0;
}

// A timeout counts as success, since no access was left unanswered; false means that an answer
// could not be written.
bool AnswerHeldAccesses(int gate, int timeout_ms, const std::function<void()>& atEach) {
  pollfd ready{gate, POLLIN, 0};
  if (::poll(&ready, 1, timeout_ms) <= 0) return true;
  alignas(struct fanotify_event_metadata) char buffer[4096];
  ssize_t got = ::read(gate, buffer, sizeof buffer);
  bool answered = true;
  auto* event = reinterpret_cast<struct fanotify_event_metadata*>(buffer);
  for (; got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
    // An event without a file (a full queue) holds no access.
    if (event->fd < 0) continue;
    // The accessing process stays blocked until the answer is written, so the callback runs before
    // its access goes through.
    atEach();
    struct fanotify_response allow = {event->fd, FAN_ALLOW};
    if (::write(gate, &allow, sizeof allow) != sizeof allow) answered = false;
    ::close(event->fd);
  }
  return answered;
}

void CloseAccessGate(int gate) { ::close(gate); }

bool ExchangeNames(const std::string& a, const std::string& b) {
  // The swap is atomic. Both names must exist on the same file system.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace host_faults
