// The process with what every POSIX host has: the program's own file is the
// one argv[0] names; a RAM disk and the parent's program cannot be told.
#include <cerrno>
#include <ctime>

#include "platform/posix/host_calls.h"

int ReadOwnProgramPath(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length) {
  return ProgramPathFromArgument(argument0, path, length);
}

int OpenOwnProgram() { return -1; }

bool OnRamDisk(int) { return false; }

bool ReadParentProgram(char (&)[PATH_MAX + 1]) { return false; }

uint64_t ProcessStart(long process) {
  if (process != 0) return 0;
  // Taken once, at the first call, which comes before the run's first
  // checked move.
  static const uint64_t began = static_cast<uint64_t>(std::time(nullptr));
  return began;
}
