// User breaks: the flags the host's handlers set, and what the console does
// with them at its next keyboard read or screen write. Above the screen
// record, whose "^C" it writes, and the state of the backend in use, whose
// table it asks to act on suspension and a changed size; below the writes,
// the keyboard and the sound, which check the flags.
#include <csignal>

#include "platform/console.h"
#include "platform/console_model.h"
#include "platform/process.h"

volatile std::sig_atomic_t SignalPending = 0;
volatile std::sig_atomic_t BreakSignal = 0;
volatile std::sig_atomic_t SuspendSignal = 0;
volatile std::sig_atomic_t ContinueSignal = 0;
volatile std::sig_atomic_t ResizeSignal = 0;

namespace {

// A user break has ended the run; the next one ends it at once. Written by
// TakeUserBreak and ResetUserBreaks only.
bool BreakTaken = false;

}  // namespace

void ResetUserBreaks() { BreakTaken = false; }

// The user break: "^C", a line end, and the end of the run through the exit
// procedure with code 255. A second break while the exit procedure runs
// ends the process at once (Halt does that when called again).
[[noreturn]] void TakeUserBreak() {
  if (BreakTaken) Halt(255);
  BreakTaken = true;
  // Two glyphs, as the PC wrote them: neither is a control code.
  PutGlyph('^');
  PutGlyph('C');
  LineEnd();
  Halt(255);
}

void ServiceSignals() {
  if (ShuttingDown) return;
  SignalPending = 0;
  if (Active == ActiveBackend::Terminal) Backend->ServiceSignals();
  if (BreakSignal) {
    BreakSignal = 0;
    TakeUserBreak();
  }
}

void UserBreak() { TakeUserBreak(); }
