// The console's speaker and pauses: a tone on the terminal's speaker where
// it has one, else one bell for a long tone; a pause as real time, the
// terminal brought up to date first. Calls down into the user breaks and
// the backend in use: its speaker and bell through its table only.
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_model.h"

namespace {

struct SpeakerState {
  int Hz = 0;
  uint64_t StartMs = 0;
  bool Sounding = false;  // the virtual console's speaker is on
};
SpeakerState Speaker;

}  // namespace

void ResetSpeaker() { Speaker = SpeakerState{}; }

void StopSpeaker() {
  if (Speaker.Sounding) Backend->Speaker(0);
  Speaker = SpeakerState{};
}

void Tone(int hz) {
  CheckSignals();
  if (hz <= 18) return;
  ShowNow();
  if (Speaker.Sounding) Backend->Speaker(0);
  Speaker.Hz = hz;
  Speaker.StartMs = PreciseMilliseconds();
  Speaker.Sounding = Active == ActiveBackend::Terminal && Backend->Speaker(hz);
}

void Silence() {
  if (Speaker.Hz == 0) return;
  if (Speaker.Sounding) {
    Backend->Speaker(0);
  } else if (Active == ActiveBackend::Terminal && PreciseMilliseconds() - Speaker.StartMs >= 100) {
    // Without a speaker a tone is one bell; the short ticks stay silent.
    Backend->Bell();
  }
  Speaker = SpeakerState{};
}

void Pause(int milliseconds) {
  CheckSignals();
  ShowNow();
  if (milliseconds <= 0) return;
#if defined(SWEEPO_TEST_PAUSES)
  // A test build only: a test run may ask for each pause to last a tenth.
  const char* shorter = std::getenv("SWEEPO_TEST_SHORT_PAUSES");
  if (shorter != nullptr && *shorter != '\0') milliseconds /= 10;
#endif
  uint64_t end = PreciseMilliseconds() + static_cast<uint64_t>(milliseconds);
  for (;;) {
    uint64_t now = PreciseMilliseconds();
    if (now >= end) return;
    PauseSlice(end - now);
    CheckSignals();
  }
}
