// What the file services' tests share: a scratch tree mapped as drive Q,
// and searches read into plain records.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "windows_support.h"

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
