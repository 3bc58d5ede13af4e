// Between the console model and its two backends (terminal and plain).
//
// The model (console.cpp) owns the screen record and the key queue; a
// backend shows the model and supplies the input bytes. Which backend runs
// is chosen once at start; the model calls the chosen one's operations by
// name.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

struct ScreenCell {
  uint8_t Code;
  uint8_t Attribute;
};

// The PC's text screen and the state of the text output.
struct ConsoleScreen {
  ScreenCell Cells[ScreenRows][ScreenColumns];
  WindowRect Window;
  int CursorColumn;  // absolute, 1-based
  int CursorRow;
  uint8_t Attribute;
  bool BlinkEnabled;     // attribute bit 7 blinks (else it brightens the background)
  uint64_t ChangeCount;  // changes of cells or cursor
  bool RowChanged[ScreenRows];  // rows changed since the backend last showed them
  bool Changed;                 // some row or the cursor changed since then
  bool BellPending;             // the bell rang since the backend last showed the screen
};
extern ConsoleScreen Screen;

// Signals turned into flags by their handlers and acted on by the console
// at its next keyboard read or screen write.
extern volatile std::sig_atomic_t SignalPending;  // any of the flags below
extern volatile std::sig_atomic_t BreakSignal;    // SIGINT, SIGTERM, SIGHUP
extern volatile std::sig_atomic_t SuspendSignal;  // SIGTSTP
extern volatile std::sig_atomic_t ContinueSignal; // SIGCONT
extern volatile std::sig_atomic_t ResizeSignal;   // SIGWINCH

// Installs a signal handler (or SIG_DFL) without SA_RESTART, so that a
// waiting read or sleep wakes up when the signal arrives.
void CatchSignal(int signal, void (*handler)(int));

// The precise monotonic clock in milliseconds.
uint64_t PreciseMilliseconds();

// Terminal backend (ncursesw).
// What the terminal named by TERM allows, read from its description
// without writing anything to it.
enum class TerminalFitness : uint8_t {
  Usable,
  Unknown,             // no description of this terminal type
  NoDescriptions,      // no terminal descriptions on this host at all
  NoCursorAddressing,  // the cursor cannot be put anywhere (dumb, hard copy)
};
TerminalFitness CheckTerminalType();
// Starts full-screen on standard input and output; false when the terminal
// cannot be used (the plain backend then serves).
bool StartTerminal();
// Draws the cells and cursor changed since the last call, rings a pending
// bell, and sends everything to the terminal.
void ShowTerminal();
// Restores the terminal and prints the final screen into it.
void StopTerminal();
// Acts on suspension, continuation and a changed terminal size.
void ServiceTerminalSignals();
// True when the terminal reports mouse buttons; the first true answer
// switches the reports on.
bool TerminalMouseReady();
// A tone on the speaker of the terminal, where it has one that may be
// sounded (a Linux virtual console): true when it sounds.
bool TerminalSpeaker(int hz);
// One terminal bell, at once.
void TerminalBell();

// Plain backend.
void StartPlain();
// Where a person may be reading (standard output or, failing that,
// standard error is a terminal): writes there the rows that changed since
// the last call, as lines of text, so that a question is seen before it is
// answered. Nothing otherwise.
void ShowPlain();
// One bell where a person may be reading, at once.
void PlainBell();
// Writes the final screen to standard output as UTF-8 text.
void StopPlain();

// The final screen: the last row that is not blank (0 when all are), and
// the last column of `row` that is not blank (0 when none). With
// `backgroundShows` a blank on a coloured background counts as shown.
int LastNonBlankRow(bool backgroundShows);
int LastNonBlankColumn(int row, bool backgroundShows);
