// What the process services will give the file services once the pieces
// of the Windows program are merged, so that the files tests link before:
// the running program's own file, which no file here is.
#include <cstdint>

bool IsProgramFile(uint64_t, uint64_t) { return false; }
