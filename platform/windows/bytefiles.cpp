// Byte files on Windows: the open, the reads and the close of an existing
// file read a block at a time (the viewer's; see bytefiles.h).
//
// Only a file on a disk that is no directory and no reparse point is read;
// a symbolic link, a device or anything else opens as an empty file, so that
// the viewer shows nothing instead of reading through a link or waiting on a
// device. The name is the entry of the directory, opened below its handle:
// a reserved name such as CON is the file of that name, never the device.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/bytefiles.h"
#include "platform/windows/files.h"

uint16_t OpenByteFile(ByteFile& file, std::string_view path) {
  file.Handle = -1;
  file.Empty = false;
  ResolvedPath resolved;
  wchar_t name[NameCapacity + 1];
  int length;
  uint16_t status = ResolveWideName(path, resolved, name, length, 2);
  if (status != 0) return status;
  HostHandle owned;
  HANDLE& handle = owned.Handle;
  NTSTATUS opened = OpenBelow(resolved.DirectoryHandle, name, static_cast<std::size_t>(length), FILE_GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, true, handle);
  if (opened < 0) {
    ReleaseResolved(resolved);
    return DosErrorForStatus(opened, HostOperation::File);
  }
  // A file reached through a link the host followed is a link here.
  bool itself = OpenedAsNamed(resolved.DirectoryHandle, handle, name, static_cast<std::size_t>(length));
  ReleaseResolved(resolved);
  if (!itself) {
    return OpenedEmpty(file);
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return OpenedEmpty(file);
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return 5;
  }
  if (((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSurrogateTag(tag.ReparseTag)) ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    return OpenedEmpty(file);
  }
  int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return 4;
  owned.Release();  // the descriptor holds it now
  file.Handle = descriptor;
  return 0;
}

uint16_t ReadByteHandle(int descriptor, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return 6;
  while (count < capacity) {
    DWORD want = capacity - count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity - count);
    DWORD got = 0;
    if (!::ReadFile(handle, buffer + count, want, &got, nullptr)) {
      DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return DosErrorFor(static_cast<int>(error), HostOperation::File);
    }
    if (got == 0) break;
    count += got;
  }
  return 0;
}

uint16_t CloseByteHandle(int handle) {
  if (::_close(handle) != 0) return 6;
  return 0;
}
