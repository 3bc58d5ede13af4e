// What the file services' tests share: a scratch tree mapped as drive Q,
// and searches read into plain records.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

// First: it takes back Win32's macro GetCurrentDirectory before files.h
// declares the DOS service of that name.
#include "windows_support.h"
#include "platform/files.h"

constexpr char TreeLetter = 'Q';
constexpr int TreeDrive = TreeLetter - 'A' + 1;

inline std::wstring LongPath(const std::string& path) { return L"\\\\?\\" + Wide(path); }

inline DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(LongPath(path).c_str()); }

inline std::string TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  return Utf8(std::wstring(temp, length));
}

// A scratch tree as drive Q, its root the current directory. The drive is
// mapped elsewhere at the end, so that its kept handles let the tree go.
struct DriveTree : ::testing::Test {
  ScratchTree Tree;
  void SetUp() override {
    ASSERT_EQ(MapDrive(TreeLetter, Tree.Root.c_str()), 0);
    ASSERT_EQ(ChangeDirectory("Q:\\"), 0);
  }
  void TearDown() override { MapDrive(TreeLetter, TempFolder().c_str()); }
};

struct FoundEntry {
  std::string Name;
  uint8_t Attr;
  uint64_t Size;
  uint32_t Time;
};

// Every entry that a search of `directory` ("Q:\SUB\") returns, in order.
inline std::vector<FoundEntry> SearchAll(const std::string& directory, uint8_t mask = AttrAnyEntry) {
  std::vector<FoundEntry> found;
  SearchRecord record;
  uint16_t status = FindFirst(directory + "*.*", mask, record);
  while (status == 0) {
    found.push_back({std::string(record.Name.view()), EntryAttributes(record), EntrySize(record), EntryTime(record)});
    status = FindNext(record);
  }
  EXPECT_EQ(status, 18) << directory;
  return found;
}

// Leaves `record` on the entry `name` of a search of `directory`; false
// when the search does not return it.
inline bool FindEntry(const std::string& directory, const std::string& name, SearchRecord& record) {
  uint16_t status = FindFirst(directory + "*.*", AttrAnyEntry, record);
  while (status == 0) {
    if (record.Name.view() == name) return true;
    status = FindNext(record);
  }
  return false;
}

// True when the directory of `path` lists its name (also a link whose
// target is missing).
inline bool Listed(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(LongPath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

// Runs a program of the system below wine (whose end wine's process handle
// does not always tell) and waits until `done` holds, at most two seconds.
template <typename Done>
inline void RunBelowWine(const std::string& commandLine, Done done) {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  std::wstring command = Wide(commandLine);
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
    ::WaitForSingleObject(process.hProcess, 2000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  for (int i = 0; i < 200 && !done(); ++i) ::Sleep(10);
}

// A symbolic link at `link` to `target`: made by the host's own call, or,
// where the host is wine and that call makes none, as a symbolic link of
// the system below wine (which wine shows as a reparse point). False when
// neither can be made.
inline bool MakeSymbolicLink(const std::string& link, const std::string& target, bool directory, std::string& how) {
  DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
  if (::CreateSymbolicLinkW(LongPath(link).c_str(), Wide(target).c_str(), flags) && Listed(link)) {
    how = "CreateSymbolicLinkW";
    return true;
  }
  using UnixName = char* (*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return false;
  char* unixTarget = unixName(Wide(target).c_str());
  std::string linkFolder = link.substr(0, link.rfind('\\'));
  char* unixFolder = unixName(Wide(linkFolder).c_str());
  if (unixTarget == nullptr || unixFolder == nullptr) return false;
  std::string command = "Z:\\bin\\ln -s \"" + std::string(unixTarget) + "\" \"" + std::string(unixFolder) + "/" +
                        link.substr(link.rfind('\\') + 1) + "\"";
  ::HeapFree(::GetProcessHeap(), 0, unixTarget);
  ::HeapFree(::GetProcessHeap(), 0, unixFolder);
  RunBelowWine(command, [&] { return Listed(link); });
  how = "a host symbolic link below wine";
  return Listed(link);
}

// Removes a link made by MakeSymbolicLink or MakeJunction, as itself (wine
// would delete the target of its host's file link).
inline void RemoveLink(const std::string& link, const std::string& how) {
  if (how != "a host symbolic link below wine") {
    if (!::RemoveDirectoryW(LongPath(link).c_str())) ::DeleteFileW(LongPath(link).c_str());
    return;
  }
  using UnixName = char* (*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return;
  char* name = unixName(Wide(link).c_str());
  if (name == nullptr) return;
  RunBelowWine("Z:\\bin\\rm -f \"" + std::string(name) + "\"", [&] { return !Listed(link) && !Exists(link); });
  ::HeapFree(::GetProcessHeap(), 0, name);
}
