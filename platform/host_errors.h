// Host errors as DOS codes, in one place.
//
// Every service of the platform layer reports a failed host call as the DOS
// code that the program's callers test and its exit code reports. Which code
// an errno becomes depends a little on what was being done: a missing name is
// "file not found" (2) when it is the file itself and "path not found" (3)
// when it is a directory on the way; a full disk is a short write (101); and
// a directory that the user may not read or search, while it is being
// entered, is DOS's "invalid password" (86), which the walk skips.
#pragma once

#include <cstdint>

enum class HostOperation {
  File,            // an operation on the named file itself
  Path,            // resolving the directories of a path
  Write,           // writing into a file
  EnterDirectory,  // making a directory the current one
};

// Also remembers the host error and the code it became, so that the report
// of a run that ends on it can give the host's reason; a call for success
// (hostError 0) forgets it.
uint16_t DosErrorFor(int hostError, HostOperation operation);

struct HostErrorRecord {
  int HostError = 0;     // 0: none remembered
  uint16_t DosCode = 0;  // the code it became
};
// The host error that DosErrorFor turned into a DOS code last.
HostErrorRecord LastHostError();

// The host's own table (errno on a POSIX host, Win32 error codes on
// Windows): the DOS code of a host error, 0 for 0. For the host services
// only; everything else goes through DosErrorFor, which remembers it.
uint16_t DosCodeForHostError(int hostError, HostOperation operation);
