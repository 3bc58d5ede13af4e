// Text files: written line by line with CR LF line ends through a static
// buffer per open file, written out when the buffer is full, on request, at
// close and when the process ends. The same on every host; each host's part
// creates the file (posix/textfiles.cpp on a POSIX host).
#include "platform/textfiles.h"

#include <cstring>

#include "platform/host_errors.h"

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
  bool written = WriteTextBytes(buffer.Handle, buffer.Bytes, buffer.Fill, error);
  buffer.Fill = 0;
  return written ? 0 : DosErrorFor(error, HostOperation::Write);
}

}  // namespace

int TakeTextSlot(TextFile& file) {
  if (BufferOf(file) != nullptr) CloseTextFile(file);
  file.Handle = -1;
  file.Slot = -1;
  int slot = 0;
  while (slot < TextSlotCount && TextBuffers[slot].InUse) ++slot;
  return slot < TextSlotCount ? slot : -1;
}

void KeepTextFile(TextFile& file, int slot, int handle, uint64_t device, uint64_t inode) {
  TextBuffer& buffer = TextBuffers[slot];
  buffer.InUse = true;
  buffer.Handle = handle;
  buffer.Device = device;
  buffer.Inode = inode;
  buffer.Fill = 0;
  file.Handle = handle;
  file.Slot = slot;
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
  int error = CloseTextHandle(buffer->Handle);
  if (error != 0 && status == 0) status = DosErrorFor(error, HostOperation::Write);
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
