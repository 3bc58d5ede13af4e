// Small helpers of the platform tests: a path's status as the byte files
// resolve it, and a delete of an entry found by the directory search, as
// the walk does it.
#pragma once

#include <string>

#include "platform/files.h"

namespace testing_support {

// The status of opening `path` as a byte file (the file closed again).
inline uint16_t OpenStatus(const std::string& path) {
  ByteFile file;
  uint16_t status = OpenByteFile(file, path);
  if (status == 0) CloseByteFile(file);
  return status;
}

// Makes `directory` (a DOS path ending with a backslash) current, finds
// `name` in it and deletes it as the entry found. 2 when the search does not
// return it, else the status of ChangeDirectory or DeleteFoundFile.
inline uint16_t DeleteFoundEntry(const std::string& directory, const std::string& name) {
  std::string current = directory.size() > 3 ? directory.substr(0, directory.size() - 1) : directory;
  uint16_t status = ChangeDirectory(current);
  if (status != 0) return status;
  SearchRecord record;
  status = FindFirst(directory + "*.*", AttrAnyEntry, record);
  while (status == 0 && record.Name.view() != name) status = FindNext(record);
  if (status != 0) return 2;
  status = DeleteFoundFile(record);
  FindClose(record);
  return status;
}

}  // namespace testing_support
