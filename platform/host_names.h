// How the host names the program's own file: its proper name, and where
// the name of a host path begins. The same on every host in its use, the
// texts per host.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"

#if defined(_WIN32)
// The program file's proper name; names are compared without case.
inline constexpr std::string_view ProgramFileName = "SWEEPO.EXE";
inline constexpr bool HostNamesIgnoreCase = true;
inline constexpr bool IsHostSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
#else
inline constexpr std::string_view ProgramFileName = "sweepo";
inline constexpr bool HostNamesIgnoreCase = false;
inline constexpr bool IsHostSeparator(char c) { return c == '/'; }
#endif

// Where the final name of the host path `path` begins (0 when it has no
// directory part).
inline std::size_t HostNameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsHostSeparator(path[i - 1])) return i;
  }
  return 0;
}

// The directory part of the host path `path`: without the separator that
// ends it, except at a root ("/", "C:\").
inline std::string_view HostDirectoryPart(std::string_view path) {
  std::size_t start = HostNameStart(path);
  if (start == 0) return path.substr(0, 0);
  std::size_t end = start - 1;
  if (end == 0 || path[end] == ':' || (end >= 1 && path[end - 1] == ':')) return path.substr(0, start);
  return path.substr(0, end);
}

// True when `name` is the program file's proper name.
inline bool IsProgramFileName(std::string_view name) {
  return HostNamesIgnoreCase ? EqualIgnoringAsciiCase(name, ProgramFileName) : name == ProgramFileName;
}
