// DOS paths taken apart, the same on every host: the drive a path names,
// and its names below the drive's root as they stand before anything is
// looked up. Not for the program.
#pragma once

#include <cstdint>
#include <string_view>

// The drive a path names, and the rest of it behind the drive letter.
struct PathStart {
  int Drive;        // 1 = A
  bool DriveGiven;  // the path begins with a letter and a colon
  bool Absolute;    // the rest begins with a backslash (or a slash)
  std::string_view Rest;
};

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Takes `path` apart: its drive (the letter's, else `currentDrive`) and the
// rest. Returns 0, or 15 when the letter is no letter.
uint16_t SplitDrive(std::string_view path, int currentDrive, PathStart& start);

// The lexical names of the path from its drive's root into `names` (room
// for `capacity`): for a relative path the names of the current directory
// first (`currentBelow`, the names below the root joined by backslashes,
// "SRC\Old"), then the path's own, "." dropped and ".." taking the last name
// off (never above the root). `lastRaw` is the path's final name as written.
// Returns the count, or -1 when the path has more names than `capacity`.
int LexicalNames(std::string_view currentBelow, const PathStart& start, std::string_view* names, int capacity,
                 std::string_view& lastRaw);
