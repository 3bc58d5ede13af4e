// Host errors as DOS codes: the one record of the last one, on every host.
// Each host's table is its own (posix/host_errors.cpp on a POSIX host).
#include "platform/host_errors.h"

namespace {

// Written by DosErrorFor only.
HostErrorRecord Remembered;

}  // namespace

uint16_t DosErrorFor(int hostError, HostOperation operation) {
  uint16_t code = DosCodeForHostError(hostError, operation);
  Remembered = HostErrorRecord{hostError, code};
  return code;
}

HostErrorRecord LastHostError() { return Remembered; }
