// The DOS codes of Win32 errors. Most numbers are DOS's own (Win32 kept
// them); the rest are the DOS code that names the same failure, or the
// run-time code of a critical error (150 + n).
#include <windows.h>

#include "platform/host_errors.h"

namespace {

// Not in every edition of the Win32 headers.
constexpr int ErrorDiskQuotaExceeded = 1295;

}  // namespace

uint16_t DosCodeForHostError(int hostError, HostOperation operation) {
  bool onFile = operation == HostOperation::File || operation == HostOperation::Write;
  switch (hostError) {
    case 0:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    // A name that cannot exist: nothing of that name is there.
    case ERROR_INVALID_NAME:
      return onFile ? 2 : 3;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
      return 3;
    case ERROR_TOO_MANY_OPEN_FILES:
      return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return operation == HostOperation::EnterDirectory ? 86 : 5;
    // No DOS code of their own; each is a refusal of the operation.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING:
    case ERROR_FILE_READ_ONLY:
      return 5;
    case ERROR_INVALID_HANDLE:
      return 6;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return 8;
    case ERROR_INVALID_DRIVE:
      return 15;
    case ERROR_NOT_SAME_DEVICE:
      return 17;
    case ERROR_NO_MORE_FILES:
      return 18;
    // DOS's sharing and lock violations, as DOS with file sharing gave them.
    case ERROR_SHARING_VIOLATION:
      return 32;
    case ERROR_LOCK_VIOLATION:
      return 33;
    case ERROR_WRITE_PROTECT:
      return 150;
    case ERROR_BAD_UNIT:
      return 151;
    case ERROR_NOT_READY:
      return 152;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ErrorDiskQuotaExceeded:
    // A pipe whose reader has gone: the write did not happen.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return 101;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    default:
      // Anything else the host reports is the critical error "general
      // failure": the operation did not happen, and nothing else names why.
      return 162;
  }
}
