// Reads and writes of host handles, with a call that a signal interrupted
// (the console's user break) resumed: the break takes effect at the next
// key read or screen write, never in the middle of a read or write.
#pragma once

#include <cstddef>
#include <cstdint>

//
// A handle is a file descriptor: on Windows the C run-time's, whose Win32
// handle is read and written, so that bytes go as they are (no line end is
// translated); a console there is written as the characters of the UTF-8
// text given. The host's error code is errno on a POSIX host and the
// Win32 error code (GetLastError) on Windows.

// What one read gives: the bytes read, 0 at the end (on Windows also a pipe
// whose writer has gone), -1 with the host's error code (errno, or
// GetLastError on Windows).
std::ptrdiff_t ReadSome(int handle, void* buffer, std::size_t size);
// The same at file offset `offset`, without moving the handle's position.
std::ptrdiff_t ReadSomeAt(int handle, void* buffer, std::size_t size, uint64_t offset);
// Writes all `size` bytes. False with `error` set to the host's error code
// (ENOSPC, or ERROR_DISK_FULL on Windows, where the host took nothing) when
// it cannot.
bool WriteWhole(int handle, const void* bytes, std::size_t size, int& error);

// Closes a handle whose close has nothing to tell: one that was only looked
// at, or that is given up on a failure.
void CloseQuietly(int handle);

// A handle that closes itself where it goes out of scope, so that no early
// return of an open leaves one open; Release hands it to the record that
// keeps it from then on.
struct HostFile {
  int Handle = -1;
  explicit HostFile(int handle) : Handle(handle) {}
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile() {
    if (Handle >= 0) CloseQuietly(Handle);
  }
  int Release() {
    int handle = Handle;
    Handle = -1;
    return handle;
  }
};
