// Which backend shows the console's screen, and when: the terminal at most
// about 30 times a second and before every read, pause and tone; the plain
// backend before every read. Below the keyboard, the sound, the writes and
// the user breaks, above the screen record. A backend is reached only
// through its table (console_backend.h), never by name.
#include "platform/console.h"
#include "platform/console_model.h"

ActiveBackend Active = ActiveBackend::None;
const ConsoleBackendTable* Backend = nullptr;
bool ShuttingDown = false;
uint64_t LastShowMs = 0;

int ScreenStream = 1;

void PutScreenOnStandardError() { ScreenStream = 2; }

void ShowNow() {
  if (Active != ActiveBackend::Terminal || ShuttingDown || !Screen.Changed) return;
  Backend->Show();
  LastShowMs = CoarseMilliseconds();
}

// The bell rings at once, with the screen as it stands, so that a bell
// written right before the process ends is heard too.
void RingBell() {
  if (Active == ActiveBackend::Terminal) {
    Screen.BellPending = true;
    Screen.Changed = true;
    ShowNow();
  } else if (Active == ActiveBackend::Plain) {
    Backend->Bell();
  }
}

void ShowBeforeRead() {
  if (Active == ActiveBackend::Plain)
    Backend->Show();
  else
    ShowNow();
}
