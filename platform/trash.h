// Deletes into the host's trash (--trash), alike on every host where the
// run asks; where the files go is each host's (posix/trash.cpp,
// windows/trash.cpp). Not for the program, whose delete is the same either
// way; it asks only DeletesGoToTrash (process.h), for its words.
#pragma once

#include <cstdint>

#include "platform/process.h"

// Makes every delete of the run a move into the host's trash (--trash).
void StartTrash();

// Given by each host: the lines on standard error after the final screen,
// how many files went to which trash and how to restore them; in a preview
// (`preview`), that nothing was moved and how many files would have been
// (`wouldMove`). Also the reason a trash refused the file that ended the
// run, where one did.
void WriteTrashReport(bool preview, uint32_t wouldMove);
