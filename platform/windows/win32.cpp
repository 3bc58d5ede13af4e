// Texts, paths and file identities for the Windows host services.
#include "platform/windows/win32.h"

// Sizes are checked before the call and the terminator is written after it, because the conversion
// adds none when it is given an explicit length.
int WideFromUtf8(std::string_view text, wchar_t* wide, std::size_t capacity) {
  if (capacity == 0) return -1;
  // The conversion reports a zero-length input as an error, so empty text is answered here and
  // keeps 0 apart from the failure value -1.
  if (text.empty()) {
    wide[0] = L'\0';
    return 0;
  }
  // Both sizes are cast to int below; a larger one could turn negative, and a source length of -1
  // means "read up to the NUL".
  if (text.size() > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return -1;
  int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    wide, static_cast<int>(capacity - 1));
  if (count <= 0) return -1;
  wide[count] = L'\0';
  return count;
}

int Utf8FromWide(const wchar_t* wide, std::size_t length, char* text, std::size_t capacity) {
  if (capacity == 0) return -1;
  if (length == 0) {
    text[0] = '\0';
    return 0;
  }
  if (length > 0x7FFFFFFF || capacity > 0x7FFFFFFF) return -1;
  int count = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text,
                                    static_cast<int>(capacity - 1), nullptr, nullptr);
  if (count <= 0) return -1;
  text[count] = '\0';
  return count;
}

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// Appends `from` to `wide` at `length`, slashes made backslashes.
bool AppendWide(wchar_t* wide, std::size_t capacity, std::size_t& length, const wchar_t* from) {
  for (; *from != L'\0'; ++from) {
    // One slot stays free for the NUL: a capacity of 4 takes three characters. On false, `wide`
    // holds a partial text without a new terminator.
    if (length + 1 >= capacity) return false;
    wide[length++] = *from == L'/' ? L'\\' : *from;
  }
  wide[length] = L'\0';
  return true;
}

}  // namespace

bool WideHostPath(std::string_view path, wchar_t* wide, std::size_t capacity) {
  // Both buffers are static and shared by all calls, so calls must not overlap between threads.
  static wchar_t given[WidePathCapacity + 1];
  static wchar_t full[WidePathCapacity + 1];
  if (WideFromUtf8(path, given, WidePathCapacity + 1) < 0) return false;
  // Already in the form that takes any length.
  if (given[0] == L'\\' && given[1] == L'\\' && (given[2] == L'?' || given[2] == L'.') && given[3] == L'\\') {
    std::size_t length = 0;
    wide[0] = L'\0';
    return AppendWide(wide, capacity, length, given);
  }
  // Made absolute and normalised (".", ".." and doubled separators) by the
  // host, as the short form would be.
  DWORD fullLength = ::GetFullPathNameW(given, WidePathCapacity + 1, full, nullptr);
  // 0 is a failure; when the buffer is too small, the result is the size needed, which is above
  // WidePathCapacity.
  if (fullLength == 0 || fullLength > WidePathCapacity) return false;
  std::size_t length = 0;
  wide[0] = L'\0';
  if (IsSlash(full[0]) && IsSlash(full[1])) {
    // `full + 2` drops the two leading separators: \\server\share becomes \\?\UNC\server\share.
    return AppendWide(wide, capacity, length, L"\\\\?\\UNC\\") && AppendWide(wide, capacity, length, full + 2);
  }
  return AppendWide(wide, capacity, length, L"\\\\?\\") && AppendWide(wide, capacity, length, full);
}

bool ReadHandleIdentity(HANDLE handle, uint64_t& device, uint64_t& inode) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  device = information.dwVolumeSerialNumber;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 2
  // give 0x100000002.
  inode = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}
