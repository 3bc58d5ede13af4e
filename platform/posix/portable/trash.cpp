// The move into the trash with what every POSIX host has.
#include "platform/posix/trash.h"

int MoveWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return MoveWithoutReplacingByLink(fromDirectory, from, toDirectory, to);
}
