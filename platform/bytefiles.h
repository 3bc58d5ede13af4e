// Byte files: the state of an open byte file, which every host shares
// (open_bytefile.cpp), and what each host's part gives it: the open, the
// reads and the close of its handle. Not for the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

// Makes `file` the empty file that anything but a regular file opens as.
// Returns 0.
uint16_t OpenedEmpty(ByteFile& file);

// Defined by each host's part (with OpenByteFile).
//
// Reads from the open file `handle` until `capacity` bytes are read or the
// file ends; `count` gets how many. Returns 0 or a DOS status.
uint16_t ReadByteHandle(int handle, uint8_t* buffer, std::size_t capacity, std::size_t& count);
// Closes the open file `handle`. Returns 0 or a DOS status.
uint16_t CloseByteHandle(int handle);
