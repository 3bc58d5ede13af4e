// Byte files on a POSIX host: the open, the reads and the close of an
// existing file read a block at a time (see bytefiles.h).
//
// Opening for reading never blocks and never reads through a link: only a
// regular file is opened, checked on the handle itself; a FIFO, a device, a
// socket or a symbolic link opens as an empty file, so that the viewer shows
// nothing instead of waiting on a pipe or reading a device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/bytefiles.h"
#include "platform/posix/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/handle_io.h"

uint16_t OpenByteFile(ByteFile& file, std::string_view path) {
  file.Handle = -1;
  file.Empty = false;
  ResolvedPath resolved;
  uint16_t status = ResolveParent(path, resolved);
  if (status != 0) return status;
  if (resolved.NameLength == 0) {
    ReleaseResolved(resolved);
    return 2;
  }
  struct stat facts;
  int error = StatFinalName(resolved, facts);
  if (error != 0) {
    ReleaseResolved(resolved);
    return DosErrorFor(error, HostOperation::File);
  }
  if (S_ISDIR(facts.st_mode)) {
    ReleaseResolved(resolved);
    return 5;
  }
  if (!S_ISREG(facts.st_mode)) {
    ReleaseResolved(resolved);
    return OpenedEmpty(file);
  }
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  HostFile opened(::openat(resolved.DirectoryHandle, resolved.Name, flags));
  error = errno;
  ReleaseResolved(resolved);
  if (opened.Handle < 0) {
    // Replaced by a link or a FIFO between the look and the open.
    if (error == ELOOP || error == EMLINK || error == ENXIO) return OpenedEmpty(file);
    return DosErrorFor(error, HostOperation::File);
  }
  if (::fstat(opened.Handle, &facts) != 0 || !S_ISREG(facts.st_mode)) return OpenedEmpty(file);
  // Regular files never block; reads go on in the ordinary way.
  ::fcntl(opened.Handle, F_SETFL, ::fcntl(opened.Handle, F_GETFL) & ~O_NONBLOCK);
  file.Handle = opened.Release();
  return 0;
}

uint16_t ReadByteHandle(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  while (count < capacity) {
    ssize_t got = ReadSome(handle, buffer + count, capacity - count);
    if (got < 0) return DosErrorFor(errno, HostOperation::File);
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return 0;
}

uint16_t CloseByteHandle(int handle) {
  if (::close(handle) != 0 && errno != EINTR) return DosErrorFor(errno, HostOperation::Write);
  return 0;
}
