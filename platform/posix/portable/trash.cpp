// A move out of the trash (a file that is not the one checked, going back)
// with what every POSIX host has. The move into the trash goes through the
// run's own folder (see MoveInto in posix/trash.cpp).
#include "platform/posix/trash.h"

int MoveWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return MoveWithoutReplacingByLink(fromDirectory, from, toDirectory, to);
}
