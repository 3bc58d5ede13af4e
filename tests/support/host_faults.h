// Faults and watches that only some hosts can make for a test: file systems
// mounted for the test (a small one that fills, one made read-only, a bind
// mount), the kernel's news of the changes in watched directories, and
// accesses of a file held until the test answers them.
//
// Each helper returns false (or -1) where the host cannot do it, and the
// test then skips, saying why. Linux does them all (linux_faults.cpp); the
// other hosts none of them yet (no_host_faults.cpp). The tests include this
// header only, never the host's own headers for these calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host_faults {

// Mounts a new RAM file system (tmpfs) with `options` ("size=1m") over the
// directory `where`, which exists.
bool MountTmpfs(const std::string& where, const std::string& options);
// Makes the RAM file system mounted at `where` read-only.
bool RemountReadOnly(const std::string& where, const std::string& options);
// Mounts the file or directory `from` over `to` as well (a bind mount).
bool BindMount(const std::string& from, const std::string& to);
// Detaches what is mounted at `where` (also while it is in use).
void Unmount(const std::string& where);
// Unmounts what is mounted at `where` unless it is in use.
void UnmountIfIdle(const std::string& where);

// The changes of a watched directory, as a mask.
enum DirectoryChange : unsigned {
  EntryCreated = 1,
  EntryDeleted = 2,
  EntryMovedOut = 4,
  AttributesChanged = 8,  // of an entry, or of the directory itself
  DirectoryMoved = 16,    // the watched directory itself
};
struct WatchedChange {
  int Watch;          // WatchDirectory's answer for the directory
  unsigned Change;    // one or more DirectoryChange
  bool Lost;          // the host lost news: its queue was full
  std::string Name;   // of the entry, empty for the directory itself
};
// A watcher that never waits when it is read; -1 where the host has none.
int OpenDirectoryWatcher();
// Watches `directory` for `changes`: the watch, or -1.
int WatchDirectory(int watcher, const std::string& directory, unsigned changes);
// Waits up to `timeout_ms` for news; true when some waits.
bool WaitForChanges(int watcher, int timeout_ms);
// The news of one read of the watcher, in the order the host reported it;
// empty when none waits.
std::vector<WatchedChange> ReadChanges(int watcher);
void CloseDirectoryWatcher(int watcher);
// True where the host gives news of a directory's changes at all.
inline bool HostWatchesDirectories() {
  int watcher = OpenDirectoryWatcher();
  if (watcher < 0) return false;
  CloseDirectoryWatcher(watcher);
  return true;
}

// Accesses that wait for the test's answer.
enum class HeldAccess {
  Read,           // every read of the file
  OpenOfAnEntry,  // every open of an entry of the directory
};
// A gate for such accesses; -1 where the host has none (or the test may
// not hold them: that needs root on Linux).
int OpenAccessGate();
// Holds the accesses `kind` of `path` at the gate.
bool HoldAccesses(int gate, const std::string& path, HeldAccess kind);
// Waits up to `timeout_ms` for held accesses, calls `atEach` for each and
// then lets it go on. False when an access could not be answered.
bool AnswerHeldAccesses(int gate, int timeout_ms, const std::function<void()>& atEach);
void CloseAccessGate(int gate);

// Exchanges the entries `a` and `b` in one step, as a program racing the run
// would; false where the host cannot (or the exchange failed).
bool ExchangeNames(const std::string& a, const std::string& b);

}  // namespace host_faults
