// Between the console model and its backends, and the host calls the model
// makes.
//
// The model (console.cpp) owns the screen record and the key queue and makes
// no host call of its own; a backend shows the model, and the host supplies
// the keyboard's input, the clocks, the pauses and the user breaks. Two
// backends serve on every host, chosen once at start:
//   - the full-screen backend, called the terminal backend below: ncursesw
//     on a POSIX host (posix/console_terminal.cpp), the console window's own
//     interface on Windows;
//   - the plain backend (console_plain.cpp, shared by the hosts).
// The model calls the chosen one's operations by name.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/keys.h"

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

// The standard stream that carries the screen: 1, or 2 when standard
// output carries the list of deleted files. Written by
// PutScreenOnStandardError only.
extern int ScreenStream;

// User breaks and other events turned into flags by the host's handlers (a
// signal handler, or Windows's console control handler on its own thread)
// and acted on by the console at its next keyboard read or screen write.
extern volatile std::sig_atomic_t SignalPending;  // any of the flags below
extern volatile std::sig_atomic_t BreakSignal;    // a user break: SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break, a closed window
extern volatile std::sig_atomic_t SuspendSignal;  // SIGTSTP
extern volatile std::sig_atomic_t ContinueSignal; // SIGCONT
extern volatile std::sig_atomic_t ResizeSignal;   // SIGWINCH; a changed console buffer

// ---------------------------------------------------------------------------
// The host's part (posix/console.cpp on a POSIX host, the console files of
// platform/windows/ on Windows).

// The precise monotonic clock in milliseconds.
uint64_t PreciseMilliseconds();
// A coarse monotonic clock in milliseconds (no system call where the host
// has one that needs none).
uint64_t CoarseMilliseconds();

// Makes the host's user breaks set BreakSignal (and SignalPending), and
// keeps a write to a pipe whose reader has gone a failed write rather than
// the end of the process.
void CatchUserBreaks();
// Starts the terminal backend when `requested` asks for it (Terminal, or
// Automatic with standard input and output both a terminal or console);
// true when it runs. False leaves the plain backend to serve; where a
// person would wonder why (standard input and output were a terminal that
// cannot be driven), a one-line notice on standard error says so.
bool StartTerminalBackend(ConsoleBackend requested);

// What a wait for the keyboard gave.
enum class KeyboardRead : uint8_t {
  Nothing,  // nothing came in the time, or only keys handed to DeliverKey
  Bytes,    // `count` bytes were read
  End,      // the end of input (an ended pipe or file; Ctrl-D at a terminal)
  HungUp,   // the terminal has gone: a user break
};
// Reads what the keyboard holds, waiting up to `timeoutMs` for the first
// of it (0: no wait). The plain backend's keys, and a POSIX terminal's,
// are bytes of `fd`, read into `bytes` (at most `capacity`). A keyboard
// that gives keys rather than bytes (the Windows console) hands each to
// DeliverKey and answers Nothing. Returns early when a user break comes.
KeyboardRead ReadKeyboard(int fd, bool terminal, uint8_t* bytes, std::size_t capacity, int timeoutMs,
                          std::size_t& count);
// Sleeps for at most `milliseconds`, less when a user break comes (then or
// shortly before); while a tone is on where the host sounds tones through
// pauses (Windows's Beep), the tone sounds meanwhile.
void PauseSlice(uint64_t milliseconds);

// Standard stream 1, else 2, when a person may be reading it (a terminal
// or console); -1 when both are redirected. Only 2 while standard output
// carries the list.
int ReaderStream();
// Writes UTF-8 text to standard stream `fd`: as bytes, or on a Windows
// console as its characters. Returns 0, or the host's error of a write that
// failed (which the final screen reports; elsewhere the reader has gone).
int WriteStreamText(int fd, const char* text, std::size_t length);

// Installs a signal handler (or SIG_DFL) without SA_RESTART, so that a
// waiting read or sleep wakes up when the signal arrives. POSIX hosts only.
void CatchSignal(int signal, void (*handler)(int));

// ---------------------------------------------------------------------------
// The model's part, for the host.

// A key from a keyboard that gives keys rather than bytes, queued as the
// decoder's keys are (a mouse report goes to the button word).
void DeliverKey(const DecodedKey& key);

// ---------------------------------------------------------------------------
// Terminal backend (ncursesw on a POSIX host; the console window on
// Windows).

// What the terminal named by TERM allows, read from its description
// without writing anything to it. POSIX hosts only.
enum class TerminalFitness : uint8_t {
  Usable,
  Unknown,             // no description of this terminal type
  NoDescriptions,      // no terminal descriptions on this host at all
  NoCursorAddressing,  // the cursor cannot be put anywhere (dumb, hard copy)
};
TerminalFitness CheckTerminalType();
// Starts full-screen on standard input and output; false when the terminal
// cannot be used (the plain backend then serves). POSIX hosts only (on
// Windows StartTerminalBackend does it).
bool StartTerminal();
// Draws the cells and cursor changed since the last call, rings a pending
// bell, and sends everything to the terminal.
void ShowTerminal();
// Restores the terminal and prints the final screen into it. Returns 0, or
// the host's error of the write that failed.
int StopTerminal();
// Acts on suspension, continuation and a changed terminal size.
void ServiceTerminalSignals();
// True when the terminal reports mouse buttons; the first true answer
// switches the reports on.
bool TerminalMouseReady();
// A tone on the speaker of the terminal, where it has one that may be
// sounded (a Linux virtual console; Windows's Beep): true when it sounds.
// 0 silences it.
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
// Writes the final screen to the screen's stream as UTF-8 text. Returns 0, or
// the host's error of the first write that failed (the rest is not tried).
int StopPlain();

// The final screen: the last row that is not blank (0 when all are), and
// the last column of `row` that is not blank (0 when none). With
// `backgroundShows` a blank on a coloured background counts as shown.
int LastNonBlankRow(bool backgroundShows);
int LastNonBlankColumn(int row, bool backgroundShows);
