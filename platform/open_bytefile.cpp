// Byte files: the reads and the close of an open byte file, the empty one
// too, the same on every host.
#include "platform/bytefiles.h"

uint16_t OpenedEmpty(ByteFile& file) {
  file.Handle = -1;
  file.Empty = true;
  return 0;
}

uint16_t ReadBlock(ByteFile& file, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (file.Empty) return 0;
  if (file.Handle < 0) return 6;
  return ReadByteHandle(file.Handle, buffer, capacity, count);
}

uint16_t CloseByteFile(ByteFile& file) {
  bool empty = file.Empty;
  int handle = file.Handle;
  file.Handle = -1;
  file.Empty = false;
  if (empty) return 0;
  if (handle < 0) return 6;
  return CloseByteHandle(handle);
}
