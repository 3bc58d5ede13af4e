// Between the console model and its backends, and the host calls the model
// makes.
//
// The model (the console files of platform/ itself, console_model.h) owns
// the screen record and the key queue and makes no host call of its own; a
// backend shows the model, and the host supplies the keyboard's input, the
// clocks, the pauses and the user breaks. Two backends serve on every host,
// chosen once at start:
//   - the full-screen backend, called the terminal backend below: ncursesw
//     on a POSIX host (posix/console_terminal.cpp), the console window's own
//     interface on Windows (windows/console.cpp);
//   - the plain backend (console_plain.cpp, shared by the hosts).
// Each fills one ConsoleBackendTable, and the model calls a backend through
// that table alone, never by name. A backend calls the model only to read
// the screen: the screen record and its last row and column not blank.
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
// The backends' operations, called by the model through this table only.

struct ConsoleBackendTable {
  // Starts the backend when `requested` allows it; true when it runs. The
  // terminal backend starts for Terminal, or for Automatic with standard
  // input and output both a terminal or console; where a person would
  // wonder why it did not (standard input and output were a terminal that
  // cannot be driven), a one-line notice on standard error says so. The
  // plain backend always starts.
  bool (*Start)(ConsoleBackend requested);
  // Shows the rows and cursor changed since the last call. The terminal:
  // draws them, rings a pending bell and sends everything to the terminal.
  // The plain backend: where a person may be reading (standard output or,
  // failing that, standard error is a terminal), writes there the rows that
  // changed, as lines of text, so that a question is seen before it is
  // answered; nothing otherwise.
  void (*Show)();
  // One bell, at once (plain: only where a person may be reading).
  void (*Bell)();
  // Ends the backend and writes the final screen (the terminal: restored,
  // the screen printed into it; plain: the screen's stream as UTF-8 text).
  // Returns 0, or the host's error of the first write that failed (the rest
  // is not tried).
  int (*Stop)();
  // Acts on suspension, continuation and a changed terminal size.
  void (*ServiceSignals)();
  // True when the terminal reports mouse buttons; the first true answer
  // switches the reports on.
  bool (*MouseReady)();
  // A tone on the speaker of the terminal, where it has one that may be
  // sounded (a Linux virtual console; Windows's Beep): true when it sounds.
  // 0 silences it.
  bool (*Speaker)(int hz);
};

// Each host's full-screen backend (posix/console_terminal.cpp,
// windows/console.cpp).
extern const ConsoleBackendTable TerminalConsole;
// The plain backend (console_plain.cpp).
extern const ConsoleBackendTable PlainConsole;

// ---------------------------------------------------------------------------
// The POSIX terminal backend's own host calls.

// What the terminal named by TERM allows, read from its description
// without writing anything to it (posix/terminal_type.cpp).
enum class TerminalFitness : uint8_t {
  Usable,
  Unknown,             // no description of this terminal type
  NoDescriptions,      // no terminal descriptions on this host at all
  NoCursorAddressing,  // the cursor cannot be put anywhere (dumb, hard copy)
};
TerminalFitness CheckTerminalType();

// ---------------------------------------------------------------------------
// The model's part, for the backends.

// The final screen: the last row that is not blank (0 when all are), and
// the last column of `row` that is not blank (0 when none). With
// `backgroundShows` a blank on a coloured background counts as shown.
int LastNonBlankRow(bool backgroundShows);
int LastNonBlankColumn(int row, bool backgroundShows);
