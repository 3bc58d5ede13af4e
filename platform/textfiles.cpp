// Text files: created or emptied, written line by line with CR LF line ends
// through a static buffer per open file, written out when the buffer is
// full, at close and when the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

constexpr int TextSlotCount = 8;
constexpr std::size_t TextBufferSize = 65536;

struct TextBuffer {
  bool InUse;
  int Handle;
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
  std::size_t done = 0;
  uint16_t status = 0;
  while (done < buffer.Fill) {
    ssize_t put = ::write(buffer.Handle, buffer.Bytes + done, buffer.Fill - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      status = DosErrorFor(errno, HostOperation::Write);
      break;
    }
    if (put == 0) {
      status = 101;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  buffer.Fill = 0;
  return status;
}

}  // namespace

uint16_t CreateTextFile(TextFile& file, std::string_view path) {
  // A file still open is closed first, as DOS does on a second create.
  if (BufferOf(file) != nullptr) CloseTextFile(file);
  file.Handle = -1;
  file.Slot = -1;
  int slot = 0;
  while (slot < TextSlotCount && TextBuffers[slot].InUse) ++slot;
  if (slot == TextSlotCount) return 4;
  ResolvedPath resolved;
  uint16_t status = ResolveParent(path, resolved);
  if (status != 0) return status;
  if (resolved.NameLength == 0) {
    ReleaseResolved(resolved);
    return 3;
  }
  // An existing file is emptied, also when its name differs only in case.
  struct stat facts;
  StatFinalName(resolved, facts);
  // The final name is never followed as a link; a FIFO without a reader
  // does not hold the run up (ENXIO, refused).
  int handle = ::openat(resolved.DirectoryHandle, resolved.Name,
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  int error = errno;
  ReleaseResolved(resolved);
  if (handle < 0) return DosErrorFor(error, HostOperation::File);
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  TextBuffer& buffer = TextBuffers[slot];
  buffer.InUse = true;
  buffer.Handle = handle;
  buffer.Fill = 0;
  file.Handle = handle;
  file.Slot = slot;
  return 0;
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

FileIdentity TextFileIdentity(const TextFile& file) {
  struct stat facts;
  if (BufferOf(file) == nullptr || ::fstat(file.Handle, &facts) != 0) return FileIdentity{};
  return FileIdentity{static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino), true};
}

void FlushTextFiles() {
  for (TextBuffer& buffer : TextBuffers)
    if (buffer.InUse) FlushBuffer(buffer);
}

uint16_t CreateHostTextFile(TextFile& file, std::string_view hostPath) {
  if (BufferOf(file) != nullptr) CloseTextFile(file);
  file.Handle = -1;
  file.Slot = -1;
  int slot = 0;
  while (slot < TextSlotCount && TextBuffers[slot].InUse) ++slot;
  if (slot == TextSlotCount) return 4;
  char path[PATH_MAX];
  if (hostPath.empty() || hostPath.size() >= sizeof path || hostPath.find('\0') != std::string_view::npos) return 3;
  std::memcpy(path, hostPath.data(), hostPath.size());
  path[hostPath.size()] = '\0';
  // Opened without emptying it first: only once it is known to be a regular
  // file is it emptied, so that a device or FIFO of that name is never
  // written to.
  int handle = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (handle < 0) return DosErrorFor(errno, HostOperation::File);
  struct stat facts;
  if (::fstat(handle, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(handle);
    return 5;
  }
  if (::ftruncate(handle, 0) != 0) {
    int error = errno;
    ::close(handle);
    return DosErrorFor(error, HostOperation::Write);
  }
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  TextBuffer& buffer = TextBuffers[slot];
  buffer.InUse = true;
  buffer.Handle = handle;
  buffer.Fill = 0;
  file.Handle = handle;
  file.Slot = slot;
  return 0;
}
