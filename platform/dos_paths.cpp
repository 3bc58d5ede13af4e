// DOS paths taken apart, the same on every host.
#include "platform/dos_paths.h"

#include "platform/files.h"
#include "platform/text.h"

// Takes a DOS path apart as text alone, without asking the host whether anything exists. The drive
// is peeled off first, and what is left, marked as absolute or relative, is then cut into names,
// with the current directory's names in front when it is relative. The results are views into the
// caller's strings, which must outlive them.
uint16_t SplitDrive(std::string_view path, int currentDrive, PathStart& start) {
  start.Drive = currentDrive;
  start.DriveGiven = false;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = UpperAscii(path[0]);
    if (letter < 'A' || letter > 'Z') return DosInvalidDrive;
    start.Drive = letter - 'A' + 1;
    start.DriveGiven = true;
    path.remove_prefix(2);
  }
  start.Absolute = !path.empty() && IsPathSeparator(path[0]);
  start.Rest = path;
  return 0;
}

int LexicalNames(std::string_view currentBelow, const PathStart& start, std::string_view* names, int capacity,
                 std::string_view& lastRaw) {
  int count = 0;
  if (!start.Absolute) {
    // The names below the root hold no backslash: each one is a level.
    std::size_t i = 0;
    while (i < currentBelow.size()) {
      std::size_t j = currentBelow.find('\\', i);
      if (j == std::string_view::npos) j = currentBelow.size();
      if (j > i) {
        if (count >= capacity) return -1;
        names[count++] = currentBelow.substr(i, j - i);
      }
      i = j + 1;
    }
  }
  std::string_view rest = start.Rest;
  lastRaw = {};
  std::size_t i = 0;
  // The test is <= so that a closing separator gives one more, empty name: "SRC\" yields SRC and
  // leaves `lastRaw` empty, which tells a caller that no final name was given.
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !IsPathSeparator(rest[j])) ++j;
    std::string_view name = rest.substr(i, j - i);
    lastRaw = name;
    if (name.empty() || name == ".") {
    } else if (name == "..") {
      if (count > 0) --count;
    } else if (count < capacity) {
      names[count++] = name;
    } else {
      return -1;
    }
    i = j + 1;
  }
  return count;
}
