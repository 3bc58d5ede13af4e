// What the console model's files share among themselves. Not for the
// program, nor for a backend or a host (they include console_backend.h).
//
// The model is one service a file, and its calls point one way, from the
// top down:
//   console.cpp           start and end: calls every file below, and starts
//                         a backend through its table
//   console_keyboard.cpp  the key queue and the key and line reads
//   console_sound.cpp     tones and pauses
//   console_writing.cpp   the program's writes into the screen
//   console_breaks.cpp    user breaks and the other signal flags
//   console_show.cpp      which backend shows the screen, and when
//   console_screen.cpp    the screen record, its window, cursor and
//                         attribute; what the backends read
// A file calls only files below it; the keyboard, the sound and the writes
// do not call each other. The backends are reached through the table of the
// backend in use (console_backend.h), never by name. A backend calls the
// model only to read the screen (console_screen.cpp); besides that it reads
// ScreenStream and the signal flags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/console_backend.h"

// ---------------------------------------------------------------------------
// The screen record (console_screen.cpp)

inline bool InsideScreen(int column, int row) {
  return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

inline void PutCell(int column, int row, uint8_t code, uint8_t attribute) {
  ScreenCell& cell = Screen.Cells[row - 1][column - 1];
  if (cell.Code == code && cell.Attribute == attribute) return;
  cell.Code = code;
  cell.Attribute = attribute;
  Screen.RowChanged[row - 1] = true;
  Screen.Changed = true;
  ++Screen.ChangeCount;
}

inline void MoveCursor(int column, int row) {
  if (Screen.CursorColumn == column && Screen.CursorRow == row) return;
  Screen.CursorColumn = column;
  Screen.CursorRow = row;
  Screen.Changed = true;
  ++Screen.ChangeCount;
}

// The next row, the column kept, scrolling the window at the bottom.
void LineFeed();
// Column 1 of the window on the next row, scrolling at the bottom.
void LineEnd();
// A glyph at the cursor, the cursor moved on (wrapping and scrolling).
void PutGlyph(uint8_t code);
// `count` blanks written as glyphs; nothing for a count below 1.
void Blanks(int count);
// Backspace in a line read: the character before the cursor blanked.
void EraseBack();
// The blank screen of a start: window 1, 1, 80, 25, cursor at 1, 1,
// attribute 7, every row to be shown.
void ResetScreen();

// ---------------------------------------------------------------------------
// The backend in use (console_show.cpp)

enum class ActiveBackend : uint8_t { None, Terminal, Plain };

// Written by StartConsole and ShutdownConsole (console.cpp) only.
extern ActiveBackend Active;
// The table of the backend in use; set with Active, and kept after the end.
// Written by StartConsole only.
extern const ConsoleBackendTable* Backend;
// The final screen is being written: nothing more is shown, no signal is
// acted on. Written by StartConsole and ShutdownConsole only.
extern bool ShuttingDown;
// When the terminal was last brought up to date. Written by ShowNow only.
extern uint64_t LastShowMs;

// The terminal is shown at most about 30 times a second between key reads.
constexpr uint64_t ShowIntervalMs = 33;

// Brings the terminal up to date now, if anything changed.
void ShowNow();
// The bell at once, with the screen as it stands.
void RingBell();
// Before a key or line read: the terminal, or the person reading the plain
// backend's output, sees everything written so far.
void ShowBeforeRead();

// After a write: the terminal is brought up to date at most about 30 times
// a second, so that a busy walk never waits for it.
inline void AfterWrite() {
  if (Active != ActiveBackend::Terminal || !Screen.Changed) return;
  if (CoarseMilliseconds() - LastShowMs >= ShowIntervalMs) ShowNow();
}

// ---------------------------------------------------------------------------
// User breaks (console_breaks.cpp)

// "^C", a line end, and the end of the run with exit code 255.
[[noreturn]] void TakeUserBreak();
// Acts on the flags the host's handlers set.
void ServiceSignals();
// A new run: no user break has been taken.
void ResetUserBreaks();

inline void CheckSignals() {
  if (SignalPending) ServiceSignals();
}

// ---------------------------------------------------------------------------
// The keyboard (console_keyboard.cpp) and the speaker (console_sound.cpp)

// An empty queue and no input read yet.
void ResetKeyboard();
// Where the keyboard's bytes come from.
void SetKeyboardInput(int fd);
// The speaker silent and its tone forgotten.
void ResetSpeaker();
// At the end: a sounding speaker is silenced first.
void StopSpeaker();
