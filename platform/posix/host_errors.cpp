// The DOS codes of a POSIX host's errno values.
#include <cerrno>

#include "platform/host_errors.h"

uint16_t DosCodeForHostError(int hostError, HostOperation operation) {
  switch (hostError) {
    case 0:
      return 0;
    case ENOENT:
      return operation == HostOperation::File || operation == HostOperation::Write ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
      return operation == HostOperation::EnterDirectory ? 86 : 5;
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    // No DOS code of their own; each is a refusal of the operation: the
    // target exists (a rename onto a present name, as DOS refuses it), a
    // directory is not empty, a FIFO has no reader.
    case EEXIST:
    case ENOTEMPTY:
    case ENXIO:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case EROFS:
      return 150;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    // A pipe whose reader has gone: the write did not happen.
    case EPIPE:
      return 101;
    case EIO:
      return 162;
    default:
      // Anything else the host reports is the critical error "general
      // failure": the operation did not happen, and nothing else names why.
      return 162;
  }
}
