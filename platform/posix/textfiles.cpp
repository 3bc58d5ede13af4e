// Text files on a POSIX host: created or emptied, and their writes and
// close (the buffers are textfiles.cpp's).
//
// A text file is only ever a regular file. Its path is one a person typed
// (the log's), so the directories on its way may be found in another case;
// the file itself is the one of the spelling typed, created when there is
// none, never another spelling's file emptied in its stead (which would lose
// that file). What stands at the final name is looked at
// before anything is opened: a symbolic link, a FIFO, a device or a socket
// is refused (a FIFO planted under the log's name by another user would
// receive the whole log and hold the run), and the file opened is checked
// again on its handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/drives.h"
#include "platform/posix/run_folder.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/handle_io.h"
#include "platform/textfiles.h"

namespace {

// Creates or empties the regular file `name` in `directory` for a text file
// in buffer slot `slot`. What stands at the name is looked at first: a
// symbolic link, a FIFO, a device or a socket is refused with 5 before it
// is opened. A missing name is created new (so that nothing put there
// meanwhile is opened), an existing one opened as the file looked at and
// checked again on its handle; never through a link, and never waiting on a
// FIFO. Only then is it emptied.
uint16_t OpenRegularFile(TextFile& file, int slot, int directory, const char* name) {
  struct stat before;
  int error = ::fstatat(directory, name, &before, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(before.st_mode)) return 5;
  // One file for two text files (the log named as the list) would mix them.
  if (error == 0 && IsOpenTextFile(static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino)))
    return 5;
  if (error != 0 && error != ENOENT) return DosErrorFor(error, HostOperation::File);
  bool existed = error == 0;
  int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (existed ? 0 : O_CREAT | O_EXCL);
  HostFile handle(::openat(directory, name, flags, 0666));
  if (handle.Handle < 0) {
    error = errno;
    return error == EEXIST || error == ELOOP || error == ENXIO ? 5 : DosErrorFor(error, HostOperation::File);
  }
  struct stat opened;
  if (::fstat(handle.Handle, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      (existed && (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)))
    return 5;
  if (::ftruncate(handle.Handle, 0) != 0) return DosErrorFor(errno, HostOperation::Write);
  ::fcntl(handle.Handle, F_SETFL, ::fcntl(handle.Handle, F_GETFL) & ~O_NONBLOCK);
  KeepTextFile(file, slot, handle.Release(), static_cast<uint64_t>(opened.st_dev),
               static_cast<uint64_t>(opened.st_ino));
  return 0;
}

}  // namespace

uint16_t CreateTextFile(TextFile& file, std::string_view path) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  ResolvedPath resolved;
  uint16_t status = ResolveParent(path, resolved, NameLookup::AsTyped);
  if (status != 0) return status;
  if (resolved.NameLength == 0) {
    ReleaseResolved(resolved);
    return 3;
  }
  uint16_t opened = OpenRegularFile(file, slot, resolved.DirectoryHandle, resolved.Name);
  ReleaseResolved(resolved);
  return opened;
}

uint16_t CreateHostTextFile(TextFile& file, std::string_view hostPath) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  char path[PATH_MAX];
  if (hostPath.empty() || hostPath.size() >= sizeof path || hostPath.find('\0') != std::string_view::npos) return 3;
  std::memcpy(path, hostPath.data(), hostPath.size());
  path[hostPath.size()] = '\0';
  return OpenRegularFile(file, slot, AT_FDCWD, path);
}

uint16_t OpenStandardOutputText(TextFile& file) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  HostFile handle(::fcntl(1, F_DUPFD_CLOEXEC, 3));
  if (handle.Handle < 0) return DosErrorFor(errno, HostOperation::File);
  struct stat facts;
  if (::fstat(handle.Handle, &facts) != 0) return DosErrorFor(errno, HostOperation::File);
  uint64_t device = S_ISREG(facts.st_mode) ? static_cast<uint64_t>(facts.st_dev) : 0;
  uint64_t inode = S_ISREG(facts.st_mode) ? static_cast<uint64_t>(facts.st_ino) : 0;
  KeepTextFile(file, slot, handle.Release(), device, inode);
  return 0;
}

bool WriteTextBytes(int handle, const void* bytes, std::size_t size, int& error) {
  // A line of the log or the list that calls a file deleted goes out only
  // once the file is gone, also the one a checked move left in its slot.
  FinishCheckedMoves();
  return WriteWhole(handle, bytes, size, error);
}

int CloseTextHandle(int handle) {
  if (::close(handle) != 0 && errno != EINTR) return errno;
  return 0;
}
