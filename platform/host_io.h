// Reads and writes of host handles, with a call that a signal interrupted
// (the console's user break) resumed: the break takes effect at the next
// key read or screen write, never in the middle of a read or write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// What one read gives: the bytes read, 0 at the end, -1 with errno.
ssize_t ReadSome(int handle, void* buffer, std::size_t size);
// The same at file offset `offset`, without moving the handle's position.
ssize_t ReadSomeAt(int handle, void* buffer, std::size_t size, uint64_t offset);
// Writes all `size` bytes. False with `error` set to the host's errno (ENOSPC
// where the host took nothing) when it cannot.
bool WriteWhole(int handle, const void* bytes, std::size_t size, int& error);
