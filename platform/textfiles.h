// Text files: the buffers, which every host shares (textfiles.cpp), and
// what each host's part gives them: the opened file, its writes and its
// close. Not for the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

// The buffer slot for a text file about to be created, or -1 when every
// slot is in use. A file still open is closed first, as DOS does on a second
// create.
int TakeTextSlot(TextFile& file);
// Makes the opened regular file `handle` the text file `file` in buffer slot
// `slot` (from TakeTextSlot); `device` and `inode` say who it is, so that no
// delete takes it (IsOpenTextFile).
void KeepTextFile(TextFile& file, int slot, int handle, uint64_t device, uint64_t inode);

// Defined by each host's part.
//
// Makes standard output the text file `file` (--list -), through a copy of
// its handle. Standard output that is a regular file is named by who it
// is, so that no delete takes it and no log is written into it. Returns 0
// or a DOS status.
uint16_t OpenStandardOutputText(TextFile& file);
// Writes all `size` bytes to the text file `handle`. False with `error` set
// to the host's error when it cannot.
bool WriteTextBytes(int handle, const void* bytes, std::size_t size, int& error);
// Closes the text file `handle`: 0, or the host's error (some file systems
// report a full disk only at the close).
int CloseTextHandle(int handle);
