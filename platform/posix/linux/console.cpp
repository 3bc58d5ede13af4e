// The console with what only Linux has: the coarse clock that needs no
// system call, the speaker of a virtual console, and memory files.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <ctime>

#include "platform/posix/host_calls.h"

uint64_t CoarseMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int FindConsoleSpeaker() {
  // The virtual console on standard output or input, when the user may
  // sound its speaker.
  for (int fd : {1, 0}) {
    int mode = 0;
    if (::ioctl(fd, KDGETMODE, &mode) == 0 && ::ioctl(fd, KIOCSOUND, 0) == 0) return fd;
  }
  return -1;
}

bool SoundConsoleSpeaker(int handle, int hz) {
  // The speaker's timer divides the PC's 1.193182 MHz clock.
  long divisor = hz > 0 ? 1193182L / hz : 0;
  return ::ioctl(handle, KIOCSOUND, divisor) == 0;
}

int CreateHeldStreamFile(const char* temporaryDirectory) {
  int file = ::memfd_create("sweepo-stderr", MFD_CLOEXEC);
  if (file >= 0 || temporaryDirectory == nullptr) return file;
  // A kernel without memory files (before 3.17).
  return ::open(temporaryDirectory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}
