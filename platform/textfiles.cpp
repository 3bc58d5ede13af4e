// Text files: created or emptied, written line by line with CR LF line ends
// through a static buffer per open file, written out when the buffer is
// full, on request, at close and when the process ends.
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

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/host_io.h"

namespace {

constexpr int TextSlotCount = 8;
constexpr std::size_t TextBufferSize = 65536;

struct TextBuffer {
  bool InUse;
  int Handle;
  uint64_t Device;  // who the open file is, so that no delete takes it
  uint64_t Inode;
  std::size_t Fill;
  char Bytes[TextBufferSize];
};

TextBuffer TextBuffers[TextSlotCount];

TextBuffer* BufferOf(const TextFile& file) {
  if (file.Slot < 0 || file.Slot >= TextSlotCount) return nullptr;
  TextBuffer& buffer = TextBuffers[file.Slot];
  return buffer.InUse && buffer.Handle == file.Handle ? &buffer : nullptr;
}

// Writes the buffer out. What could not be written is dropped with the
// failure reported, so that the end of the run does not report it again.
uint16_t FlushBuffer(TextBuffer& buffer) {
  int error = 0;
  bool written = WriteWhole(buffer.Handle, buffer.Bytes, buffer.Fill, error);
  buffer.Fill = 0;
  return written ? 0 : DosErrorFor(error, HostOperation::Write);
}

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
  int handle = ::openat(directory, name, flags, 0666);
  if (handle < 0) {
    error = errno;
    return error == EEXIST || error == ELOOP || error == ENXIO ? 5 : DosErrorFor(error, HostOperation::File);
  }
  struct stat opened;
  if (::fstat(handle, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      (existed && (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino))) {
    ::close(handle);
    return 5;
  }
  if (::ftruncate(handle, 0) != 0) {
    error = errno;
    ::close(handle);
    return DosErrorFor(error, HostOperation::Write);
  }
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  TextBuffer& buffer = TextBuffers[slot];
  buffer.InUse = true;
  buffer.Handle = handle;
  buffer.Device = static_cast<uint64_t>(opened.st_dev);
  buffer.Inode = static_cast<uint64_t>(opened.st_ino);
  buffer.Fill = 0;
  file.Handle = handle;
  file.Slot = slot;
  return 0;
}

// The buffer slot for a text file about to be created, or -1 when every
// slot is in use. A file still open is closed first, as DOS does on a second
// create.
int TakeTextSlot(TextFile& file) {
  if (BufferOf(file) != nullptr) CloseTextFile(file);
  file.Handle = -1;
  file.Slot = -1;
  int slot = 0;
  while (slot < TextSlotCount && TextBuffers[slot].InUse) ++slot;
  return slot < TextSlotCount ? slot : -1;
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

uint16_t WriteTextFile(TextFile& file, std::string_view text) {
  TextBuffer* buffer = BufferOf(file);
  if (buffer == nullptr) return 6;
  while (!text.empty()) {
    if (buffer->Fill == TextBufferSize) {
      uint16_t status = FlushBuffer(*buffer);
      if (status != 0) return status;
    }
    std::size_t room = TextBufferSize - buffer->Fill;
    std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer->Bytes + buffer->Fill, text.data(), n);
    buffer->Fill += n;
    text.remove_prefix(n);
  }
  return 0;
}

uint16_t WriteTextLineEnd(TextFile& file) { return WriteTextFile(file, "\r\n"); }

uint16_t FlushTextFile(TextFile& file) {
  TextBuffer* buffer = BufferOf(file);
  if (buffer == nullptr) return 6;
  return FlushBuffer(*buffer);
}

uint16_t CloseTextFile(TextFile& file) {
  TextBuffer* buffer = BufferOf(file);
  if (buffer == nullptr) return 6;
  uint16_t status = FlushBuffer(*buffer);
  // Some file systems report a full disk only when the file is closed.
  if (::close(buffer->Handle) != 0 && errno != EINTR && status == 0)
    status = DosErrorFor(errno, HostOperation::Write);
  buffer->InUse = false;
  buffer->Handle = -1;
  file.Handle = -1;
  file.Slot = -1;
  return status;
}

bool IsOpenTextFile(uint64_t device, uint64_t inode) {
  for (const TextBuffer& buffer : TextBuffers)
    if (buffer.InUse && buffer.Device == device && buffer.Inode == inode) return true;
  return false;
}

void FlushTextFiles() {
  for (TextBuffer& buffer : TextBuffers)
    if (buffer.InUse) FlushBuffer(buffer);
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
