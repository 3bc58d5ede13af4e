// Reads and writes of host handles.
#include "platform/handle_io.h"

#include <unistd.h>

#include <cerrno>

// May return fewer bytes than asked; 0 is the end, -1 leaves errno set.
std::ptrdiff_t ReadSome(int handle, void* buffer, std::size_t size) {
  ssize_t got;
  do got = ::read(handle, buffer, size);
  while (got < 0 && errno == EINTR);
  return got;
}

// Leaves the handle's own position unmoved, unlike ReadSome.
std::ptrdiff_t ReadSomeAt(int handle, void* buffer, std::size_t size, uint64_t offset) {
  ssize_t got;
  do got = ::pread(handle, buffer, size, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  return got;
}

bool WriteWhole(int handle, const void* bytes, std::size_t size, int& error) {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    ssize_t put = ::write(handle, next, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 bytes sets no errno, so it counts as a full disk.
      error = put < 0 ? errno : ENOSPC;
      return false;
    }
    // After 600 of 1000 bytes, the next turn writes the remaining 400.
    next += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// A failed close goes unreported.
void CloseQuietly(int handle) { ::close(handle); }
