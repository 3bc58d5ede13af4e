// Byte files on Windows: an existing file read a block at a time (the
// viewer's).
//
// Only a file on a disk that is no directory and no reparse point is read;
// a symbolic link, a device or anything else opens as an empty file, so that
// the viewer shows nothing instead of reading through a link or waiting on a
// device. The name is the entry of the directory, opened below its handle:
// a reserved name such as CON is the file of that name, never the device.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/windows/files_windows.h"

namespace {

uint16_t OpenedEmpty(ByteFile& file) {
  file.Handle = -1;
  file.Empty = true;
  return 0;
}

}  // namespace

uint16_t OpenByteFile(ByteFile& file, std::string_view path) {
  file.Handle = -1;
  file.Empty = false;
  ResolvedPath resolved;
  uint16_t status = ResolveParent(path, resolved);
  if (status != 0) return status;
  wchar_t name[NameCapacity + 1];
  int length = resolved.NameLength > 0 ? WideName(std::string_view(resolved.Name, resolved.NameLength), name) : -1;
  if (length <= 0) {
    ReleaseResolved(resolved);
    return 2;
  }
  HANDLE handle;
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
    ::CloseHandle(handle);
    return OpenedEmpty(file);
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    ::CloseHandle(handle);
    return OpenedEmpty(file);
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ::CloseHandle(handle);
    return 5;
  }
  if (((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSurrogateTag(tag.ReparseTag)) ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return OpenedEmpty(file);
  }
  int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    ::CloseHandle(handle);
    return 4;
  }
  file.Handle = descriptor;
  return 0;
}

uint16_t ReadBlock(ByteFile& file, uint8_t* buffer, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (file.Empty) return 0;
  if (file.Handle < 0) return 6;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.Handle));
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

uint16_t CloseByteFile(ByteFile& file) {
  bool empty = file.Empty;
  int handle = file.Handle;
  file.Handle = -1;
  file.Empty = false;
  if (empty) return 0;
  if (handle < 0) return 6;
  if (::_close(handle) != 0) return 6;
  return 0;
}
