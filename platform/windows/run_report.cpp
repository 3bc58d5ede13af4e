// What Windows tells the run report: whole paths as Windows names them and
// its reasons for a failure.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cwchar>

#include "platform/process_host.h"
#include "platform/windows/win32.h"

namespace {

wchar_t WidePath[WidePathCapacity + 1];
char NarrowPath[3 * WidePathCapacity + 1];

// `wide` as Windows names it to a person, without the "\\?\" of the form
// that takes any length ("\\?\UNC\server\share" as "\\server\share"), into
// `path`.
bool PersonsPath(wchar_t* wide, std::size_t length, ReportPathText& path) {
  if (length >= 8 && std::wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
    wide[6] = L'\\';
    wide += 6;
    length -= 6;
  } else if (length >= 4 && std::wcsncmp(wide, L"\\\\?\\", 4) == 0) {
    wide += 4;
    length -= 4;
  }
  int bytes = Utf8FromWide(wide, length, NarrowPath, sizeof NarrowPath);
  return bytes > 0 && SetText(path, std::string_view(NarrowPath, static_cast<std::size_t>(bytes)));
}

}  // namespace

bool FullHostPath(std::string_view hostPath, ReportPathText& full) {
  if (hostPath.empty() || !WideHostPath(hostPath, WidePath, WidePathCapacity + 1)) return false;
  return PersonsPath(WidePath, std::wcslen(WidePath), full);
}

bool HostPathOfOpenFile(const TextFile& file, ReportPathText& path) {
  // A text file's handle is a descriptor of the C run-time library.
  if (file.Handle < 0) return false;
  intptr_t os = ::_get_osfhandle(file.Handle);
  if (os == -1) return false;
  DWORD length = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(os), WidePath, WidePathCapacity + 1,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length > WidePathCapacity) return false;
  return PersonsPath(WidePath, length, path);
}

const char* HostReason(int hostError) {
  static wchar_t wide[1024];
  static char text[3 * 1024 + 1];
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(hostError), 0, wide, 1024, nullptr);
  // One line, without the final stop and line end.
  while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' ' ||
                        wide[length - 1] == L'.'))
    --length;
  for (DWORD i = 0; i < length; ++i)
    if (wide[i] == L'\r' || wide[i] == L'\n') wide[i] = L' ';
  if (length == 0 || Utf8FromWide(wide, length, text, sizeof text) <= 0)
    std::snprintf(text, sizeof text, "Windows error %d", hostError);
  return text;
}
