// The console with what every POSIX host has: the monotonic clock, and no
// speaker (a tone is the terminal's bell).
#include <ctime>

#include "platform/host_specific.h"

uint64_t CoarseMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int FindConsoleSpeaker() { return -1; }

bool SoundConsoleSpeaker(int, int) { return false; }
