// The host options' side of a run, as the process services set it up:
// the preview and the list of deleted files. Not for the program, which
// reads them through platform/process.h.
#pragma once

#include <cstdint>
#include <string_view>

// Writes `text` (an argument, a name, a path) to standard error with control
// characters as "?", so that it cannot drive the terminal.
void PutSafely(std::string_view text);

// Makes the run a preview (--dry-run).
void StartPreview();
// Keeps a file whose delete the host refuses and goes on (--keep-going).
void StartKeepGoing();
// Writes the log out once more as the process ends, when files deleted
// since it was last written out are remembered: their lines are then on the
// disk, or the report names the files.
void WriteOutUnloggedDeletes();
// Names the list of deleted files (--list) at `hostPath`, without creating
// it: nothing is created or emptied before every parameter is checked.
void NameDeletedList(std::string_view hostPath);
// Creates or empties the list that NameDeletedList named (nothing when none
// was). Returns 0 or a DOS status.
uint16_t OpenDeletedList();
// The host's reason for the last failure of OpenDeletedList, for its message.
const char* DeletedListFailure();
