// The console with what every POSIX host has: the monotonic clock, no
// speaker (a tone is the terminal's bell), and an unnamed file only where
// the host declares one.
#include <fcntl.h>

#include "platform/console_backend.h"
#include "platform/posix/host_calls.h"

uint64_t CoarseMilliseconds() { return PreciseMilliseconds(); }

int FindConsoleSpeaker() { return -1; }

bool SoundConsoleSpeaker(int, int) { return false; }

int CreateHeldStreamFile(const char* temporaryDirectory) {
#if defined(O_TMPFILE)
  if (temporaryDirectory != nullptr) return ::open(temporaryDirectory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)temporaryDirectory;
#endif
  return -1;
}
