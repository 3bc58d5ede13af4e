// A move out of the trash or the run's own folder (a file that is not the
// one checked, going back) with renameat2, which replaces nothing; the
// portable way where the file system cannot rename so: its link and unlink
// take from a folder of the user's own.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/posix/trash.h"

int MoveWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) return MoveWithoutReplacingByLink(fromDirectory, from, toDirectory, to);
  return error;
}
