// The console's start and end: the model reset, the user breaks caught, a
// backend chosen and started, and at the end the speaker silenced and the
// final screen left by the backend. The top of the console model: it calls
// the files below it (console_model.h lists them) and reaches a backend
// only through its table (console_backend.h). No file of the console calls
// into this one; the process services call ShutdownConsole when the process
// ends, as StartConsole hands it to them.
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/console_model.h"
#include "platform/process.h"

namespace {

void RestoreTerminalAtExit() { ShutdownConsole(); }

}  // namespace

void StartConsole(ConsoleBackend backend, int inputFd) {
  ResetScreen();
  ResetKeyboard();
  ResetSpeaker();
  ResetUserBreaks();
  ShuttingDown = false;

  CatchUserBreaks();
  SetConsoleShutdown(ShutdownConsole);

  if (Active == ActiveBackend::Terminal) return;  // already up: the terminal stays as it is
  KeepStandardStreamsOpen();

  if (TerminalConsole.Start(backend)) {
    SetKeyboardInput(0);
    Backend = &TerminalConsole;
    Active = ActiveBackend::Terminal;
    static bool exitHookSet = false;
    if (!exitHookSet) {
      exitHookSet = true;
      // Halt shuts the console down on every path of the program; this
      // covers a library ending the process behind its back.
      std::atexit(RestoreTerminalAtExit);
    }
    ShowNow();
    return;
  }
  SetKeyboardInput(inputFd);
  PlainConsole.Start(backend);
  Backend = &PlainConsole;
  Active = ActiveBackend::Plain;
}

bool ConsoleIsTerminal() { return Active == ActiveBackend::Terminal; }

int ShutdownConsole() {
  // Written here only: how the final screen's write ended.
  static int finalScreenError = 0;
  if (Active == ActiveBackend::None || ShuttingDown) return finalScreenError;
  ShuttingDown = true;
  StopSpeaker();
  finalScreenError = Backend->Stop();
  Active = ActiveBackend::None;
  return finalScreenError;
}
