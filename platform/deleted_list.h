// The list of deleted files (--list), as the host options set it up. Not
// for the program, which writes it through platform/process.h
// (ListDeletedFile, FlushDeletedList, IsDeletedList).
#pragma once

#include <cstdint>
#include <string_view>

// Names the list of deleted files (--list) at `hostPath`, without creating
// it: nothing is created or emptied before every parameter is checked.
void NameDeletedList(std::string_view hostPath);
// Creates or empties the list that NameDeletedList named (nothing when none
// was). Returns 0 or a DOS status.
uint16_t OpenDeletedList();
// The host's reason for the last failure of OpenDeletedList, for its message.
const char* DeletedListFailure();
