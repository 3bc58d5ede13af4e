// The console with what every POSIX host has: the monotonic clock, and no
// speaker (a tone is the terminal's bell).
#include "platform/console_backend.h"
#include "platform/posix/host_calls.h"

uint64_t CoarseMilliseconds() { return PreciseMilliseconds(); }

int FindConsoleSpeaker() { return -1; }

bool SoundConsoleSpeaker(int, int) { return false; }
