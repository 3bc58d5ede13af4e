// The run report's side for the process services: the preview, the files
// kept under --keep-going, the log's lines not yet written out, and what
// the list of deleted files tells the report. Not for the program, which
// reads and notes them through platform/process.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/process_host.h"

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

// The host path that a DOS path names: its drive's root followed by the
// names below it, against the drive's current directory when it is
// relative, "." dropped and ".." taking a name off (never above the root),
// joined by the host's separator. The spelling is the path's own. False for
// an unmapped drive or a path too long for the text.
bool HostPathOf(std::string_view dosPath, ReportPathText& host);

// The list of deleted files (deleted_list.cpp) tells the report what it did:
// one more file deleted (in a preview: to delete), and a write of the list
// at `listPath` that failed with `status`.
void NoteFileDeleted();
void NoteFailedList(uint16_t status, std::string_view listPath);
