// The system below wine, for the Windows tests that need what only it can
// make: links whose names differ only in case, folders that refuse deletes,
// names that Windows cannot hold.
#pragma once

#include <windows.h>

#include <string>

#include "files_fixture.h"
#include "windows_support.h"

// The host path of a Windows path below wine, or "" where there is none.
inline std::string UnixPath(const std::string& path) {
  using UnixName = char* (*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return "";
  char* name = unixName(Wide(path).c_str());
  if (name == nullptr) return "";
  std::string result = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return result;
}

// Runs `script` with the shell of the system below wine in `folder` (a
// host path without quotes); true when it ended with 0. The script holds
// no double quote.
inline bool HostShell(const std::string& folder, const std::string& script) {
  static int count = 0;
  std::string marker = folder + "/.sweepo-shell-" + std::to_string(::GetCurrentProcessId()) + "-" +
                       std::to_string(count++);
  std::string command = "Z:\\bin\\sh -c \"cd '" + folder + "' && { " + script + "; }; echo $? > '" + marker + "'\"";
  std::string windowsMarker = "Z:" + marker;
  for (char& c : windowsMarker) {
    if (c == '/') c = '\\';
  }
  RunBelowWine(command, [&] { return ReadWholeFile(windowsMarker).size() >= 2; });
  for (int i = 0; i < 300 && ReadWholeFile(windowsMarker).size() < 2; ++i) ::Sleep(10);
  std::string status = ReadWholeFile(windowsMarker);
  ::DeleteFileW(LongPath(windowsMarker).c_str());
  return status == "0\n";
}

// Runs `script` in the tree's host folder when it goes, before the tree is
// removed through Windows (which would take a link's target and leave the
// link).
struct HostCleanup {
  std::string Folder;
  std::string Script;
  ~HostCleanup() {
    if (!Folder.empty()) HostShell(Folder, Script);
  }
};

