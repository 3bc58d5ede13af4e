// Safety cases on which the program agrees on every host: a small tree, the
// parameters and answers of one run, and what must be left of the tree and
// the exit code afterwards. The Linux tests and the Windows tests each run
// the table with their own helpers (a tree in a temporary folder, the real
// program with drive C mapped to it and started in it). Only what both
// hosts name alike is used: no name beginning with a dot (hidden on one
// host only), no attributes.
#pragma once

#include <string_view>

namespace shared_safety {

struct TreeFile {
  std::string_view Path;  // relative, '/' between folders
  std::string_view Contents;
  int AgeDays;  // days before now; 0 leaves it new
};

struct SafetyCase {
  std::string_view What;
  TreeFile Files[6];  // up to the first without a path
  std::string_view Parameters;  // after the host options, space-separated
  std::string_view Answers;     // standard input, one key a line
  // A folder (relative) that refuses to remove its entries (append-only,
  // made so as root); empty for none. A case with one is skipped where the
  // host cannot make it.
  std::string_view RefusingFolder;
  // Every file left, sorted, '/' between folders, up to the first empty.
  std::string_view Left[6];
  int ExitCode;
};

inline constexpr SafetyCase Cases[] = {
    {"the factory filespecs take only what they match, in every folder",
     {{"a.bak", "x", 0}, {"keep.txt", "x", 0}, {"sub/b.BAK", "x", 0}, {"sub/c.bak.txt", "x", 0},
      {"sub/deep/old.~01", "x", 0}, {"sub/deep/name.bakery", "x", 0}},
     "C:",
     "",
     "",
     {"keep.txt", "sub/c.bak.txt", "sub/deep/name.bakery"},
     0},
    {"a file answered N stays", {{"a.bak", "x", 0}}, "/Q C:", "n\n", "", {"a.bak"}, 0},
    {"a file answered Y goes", {{"a.bak", "x", 0}, {"b.txt", "x", 0}}, "/Q C:", "y\n", "", {"b.txt"}, 0},
    {"the zero-length rule takes every empty file, in every folder",
     {{"empty.dat", "", 0}, {"sub/empty.txt", "", 0}, {"full.dat", "x", 0}},
     "/N C: /P:C:\\RUN.LOG",
     "",
     "",
     {"RUN.LOG", "full.dat"},
     0},
    {"the age limit keeps younger files",
     {{"old.bak", "x", 10}, {"new.bak", "x", 1}, {"just.bak", "x", 3}},
     "/D:3 C:",
     "",
     "",
     {"new.bak"},
     0},
    {"a folder that refuses the delete ends the run with 5, the file kept",
     {{"kept/guarded.bak", "x", 0}, {"kept/keep.txt", "x", 0}},
     "C:",
     "",
     "kept",
     {"kept/guarded.bak", "kept/keep.txt"},
     5},
};

}  // namespace shared_safety
