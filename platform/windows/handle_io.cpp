// Reads and writes of host handles on Windows: the C run-time's file
// descriptors, read and written through their Win32 handles, so that the
// bytes go as they are whatever mode the descriptor is in. A console is
// written as the characters of the UTF-8 text it is given, which is what
// every text of the program is.
#include <io.h>

#include "platform/handle_io.h"
#include "platform/windows/win32.h"

namespace {

HANDLE HandleOf(int handle) { return reinterpret_cast<HANDLE>(::_get_osfhandle(handle)); }

// One ReadFile takes at most a DWORD's count; reads are cut well below it.
constexpr std::size_t LargestPiece = 1u << 30;

// UTF-8 to a console as wide characters, in pieces cut between characters;
// a byte that is not UTF-8 shows as U+FFFD.
bool WriteConsoleUtf8(HANDLE console, const char* text, std::size_t length, int& error) {
  static wchar_t wide[1024];
  while (length > 0) {
    std::size_t piece = length > 1000 ? 1000 : length;
    while (piece < length && piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) --piece;
    if (piece == 0) piece = length > 1000 ? 1000 : length;
    int count = ::MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide, 1024);
    for (int done = 0; done < count;) {
      DWORD put = 0;
      if (!::WriteConsoleW(console, wide + done, static_cast<DWORD>(count - done), &put, nullptr) || put == 0) {
        error = static_cast<int>(::GetLastError());
        return false;
      }
      done += static_cast<int>(put);
    }
    text += piece;
    length -= piece;
  }
  return true;
}

}  // namespace

std::ptrdiff_t ReadSome(int handle, void* buffer, std::size_t size) {
  HANDLE file = HandleOf(handle);
  if (file == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  DWORD got = 0;
  if (!::ReadFile(file, buffer, static_cast<DWORD>(size < LargestPiece ? size : LargestPiece), &got, nullptr)) {
    // A pipe whose writer has gone has ended.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t ReadSomeAt(int handle, void* buffer, std::size_t size, uint64_t offset) {
  HANDLE file = HandleOf(handle);
  if (file == INVALID_HANDLE_VALUE) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // A read at an offset moves the handle's position on Windows: it is put
  // back afterwards.
  LARGE_INTEGER position = {};
  LARGE_INTEGER zero = {};
  if (!::SetFilePointerEx(file, zero, &position, FILE_CURRENT)) return -1;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  BOOL read = ::ReadFile(file, buffer, static_cast<DWORD>(size < LargestPiece ? size : LargestPiece), &got, &at);
  DWORD error = read ? ERROR_SUCCESS : ::GetLastError();
  ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
  if (!read) {
    if (error == ERROR_HANDLE_EOF) return 0;  // at or past the end
    ::SetLastError(error);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool WriteWhole(int handle, const void* bytes, std::size_t size, int& error) {
  HANDLE file = HandleOf(handle);
  if (file == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(file, &mode)) return WriteConsoleUtf8(file, static_cast<const char*>(bytes), size, error);
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(file, next, static_cast<DWORD>(size < LargestPiece ? size : LargestPiece), &put, nullptr)) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    if (put == 0) {
      error = ERROR_DISK_FULL;
      return false;
    }
    next += put;
    size -= put;
  }
  return true;
}

void CloseQuietly(int handle) { ::_close(handle); }
