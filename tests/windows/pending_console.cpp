// Until the process services of Windows are merged: the end of the process
// as process.h says, without an exit procedure (the console's tests install
// none).
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/process.h"

void Halt(uint16_t exitCode) {
  ShutdownConsole();
  std::fflush(stdout);
  std::fflush(stderr);
  ::ExitProcess(exitCode);
}
