// The PC text console.
//
// The console is a model of the 80 x 25 PC text screen: 2000 cells, each a
// character code of the PC character set (code page 437) and an attribute
// byte, with one current text window, a cursor and a current attribute. All
// drawing goes into the model; a backend shows it:
//   - the terminal backend (ncursesw), when standard input and output are
//     terminals: the model stands at the terminal's top left, with the PC's
//     glyphs, 16 foreground and 8 background colours and blinking; the
//     terminal is brought up to date before every key read, pause and tone,
//     and otherwise at most about 30 times a second. A terminal smaller than 80 x 25 shows the part of the screen around
//     the cursor and says on its last row that 80 x 25 is needed;
//     NO_COLOR (set and not empty) shows attributes without colours. When
//     the process ends, the final screen is printed into the terminal's
//     normal screen, cut at its width. On Windows this backend is the
//     console window, when standard input and output are a console: the
//     model in a screen buffer of its own while the program runs, the PC's
//     glyphs and 16 colours, blinking shown as a bright background, keys
//     with their scan codes; at the end the user's buffer comes back with
//     its modes, and the final screen is written into it at its cursor;
//   - the plain backend, otherwise, and for a terminal that the library
//     cannot drive (a TERM it does not know, or one that cannot place the
//     cursor; a one-line notice on standard error says so): no terminal
//     control, keys decoded from the bytes of standard input, an answer
//     taken as a line (a key read takes the line feed behind it with it),
//     the rows that changed written before every read where a person may be
//     reading (standard output or else standard error is a terminal), and
//     the final screen written to standard output as text when the process
//     ends.
//
// Positions are 1-based columns and rows relative to the current window.
// Order of use: StartConsole once at the very start of the run, then any
// operation; StartConsole hands ShutdownConsole to the process services,
// which call it when the process ends (on every path): it restores the
// terminal and leaves the final screen in it.
//
// User break: SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-Break, Ctrl-C where
// the console makes it a signal, and the console window's close, log-off
// and shutdown), and a Ctrl-C met by KeyPressed or ReadLine, are user
// breaks. A user break takes effect at the next keyboard
// read or screen write: "^C", a line end, and the end of the run with exit
// code 255 through the installed exit procedure. ReadKey returns a Ctrl-C as
// code 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr std::size_t ScreenBufferSize = ScreenColumns * ScreenRows * 2;

// Attribute values the program uses.
constexpr uint8_t ColourText = 7;        // light grey
constexpr uint8_t ColourFrame = 10;      // light green
constexpr uint8_t ColourName = 12;       // light red
constexpr uint8_t ColourWarning = 138;   // blinking light green
constexpr uint8_t ColourRejected = 140;  // blinking light red

enum class ConsoleBackend {
  Automatic,  // terminal when standard input and output are terminals, else plain
  Terminal,
  Plain,
};

// A text window: absolute screen columns and rows, inclusive, 1-based.
struct WindowRect {
  uint8_t Left;
  uint8_t Top;
  uint8_t Right;
  uint8_t Bottom;
};

// Console start-up: a blank model (every cell a blank in attribute 7), window
// 1, 1, 80, 25, cursor at column 1 of row 1, attribute 7; installs the
// user-break signal handlers; chooses and starts the backend. `inputFd` is
// where the plain backend reads its keys (the terminal backend reads the
// terminal on standard input).
void StartConsole(ConsoleBackend backend = ConsoleBackend::Automatic, int inputFd = 0);
// True when the terminal backend is in use.
bool ConsoleIsTerminal();
// Opens the null device on any of standard input, output and error that is
// closed, so that no file the program opens later takes their place (and
// the final screen or a message cannot be written into it). StartConsole
// does it too; call it first, before anything is opened.
void KeepStandardStreamsOpen();
// True when standard stream `fd` (0 to 2) was closed when
// KeepStandardStreamsOpen found it.
bool StandardStreamWasClosed(int fd);
// Gives standard output to the list of deleted files (--list -): the
// screen, its questions and the final screen are written to standard error
// instead, and the full screen needs standard error (and input) to be a
// terminal. Called before StartConsole.
void PutScreenOnStandardError();
// Switches attribute bit 7 to mean blinking (the PC's INT 10h AX = 1003h).
void EnableBlink();
// Restores the terminal and writes the final screen (terminal: into the
// normal screen with its colours, down to the last non-blank row; plain: to
// standard output as UTF-8 text, trailing blanks removed). Safe to call more
// than once; only the first call acts. Returns 0 when the final screen was
// written, else the host's error of the write that failed (a full disk, a
// pipe whose reader has gone); every call returns the first call's answer.
int ShutdownConsole();

// Window. An impossible rectangle (outside 1..80 x 1..25, or left > right, or
// top > bottom) is ignored; otherwise the cursor goes to its top left.
void SetWindow(int left, int top, int right, int bottom);
WindowRect GetWindow();
// Puts a rectangle read with GetWindow back without moving the cursor.
void PutWindow(WindowRect window);

// Cursor, relative to the window. A position outside the window is ignored.
void GotoXY(int column, int row);
int WhereX();
int WhereY();

// Blanks in the current attribute; the cursor goes to the window's top left.
void ClearWindow();
// Blanks from the cursor to the window's right edge; the cursor stays.
void ClearToEndOfLine();

// Attribute byte: foreground bits 0-3, background 4-6, blink bit 7.
// SetForeground(c): c <= 15 sets bits 0-3 and clears bit 7; a larger c sets
// bits 0-3 to c mod 16 and sets bit 7; the background is kept.
// SetBackground(b): bits 4-6 = b mod 8.
void SetForeground(int colour);
void SetBackground(int colour);
uint8_t GetAttribute();
void SetAttribute(uint8_t attribute);

// Writes at the cursor in the current attribute. The cursor moves on; past the
// window's right edge it goes to column 1 of the next row, and a row below
// the window scrolls the window up one row. A field width right-aligns the
// text with blanks in front and has no effect when it is narrower than the
// text; an empty text in width n writes n blanks.
//
// WriteText takes UTF-8 (the program's own texts and the host's names) and
// writes each character as its code-page-437 counterpart; a character without
// one is written as '?', and each byte that is not valid UTF-8 as its own
// code. Widths count screen characters. Control characters are acted on as
// by WriteChar.
void WriteText(std::string_view text, int width = 0);
// Writes each byte of `codes` as the glyph of its code-page-437 code,
// controls too, right-aligned in `width` bytes. For texts held as the PC's
// codes (a filespec typed or stored), which read as UTF-8 would show their
// letters beyond ASCII as '?'.
void WriteCodeText(std::string_view codes, int width = 0);
// Writes one code-page-437 code. Code 7 rings the bell at once (the
// terminal brought up to date first) and writes nothing;
// 8 moves one column left (not past column 1); 10 moves down a row
// (scrolling at the bottom); 13 moves to column 1. Every other code is a
// glyph.
void WriteChar(uint8_t code, int width = 0);
// Decimal, with a minus sign when negative, right-aligned in `width`.
void WriteInteger(int64_t value, int width = 0);
// Column 1 of the next row, scrolling the window at the bottom.
void WriteLineEnd();

// Reads a line of at most `capacity` characters into `buffer` and returns its
// length. Typed characters echo and extra ones are dropped; Backspace deletes
// the last character; Enter ends the line and writes a line end. Extended keys
// are ignored. Ctrl-C is a user break. At the end of input (plain backend)
// the line read so far ends it.
std::size_t ReadLine(char* buffer, std::size_t capacity);
// Reads a line (as ReadLine, up to 255 characters) and takes the decimal
// number at its start: leading blanks skipped, an optional sign, digits; the
// rest of the line is dropped. Returns 0, or 106 when no number stands there
// (then `value` is 0). A number beyond the 64-bit range saturates.
uint16_t ReadInteger(int64_t& value);

// Waits for a key and returns its code; an extended key gives 0 and, at the
// next call, its PC scan code. Ctrl-C is returned as 3. At the end of input
// (plain backend) returns Esc (27).
uint8_t ReadKey();
// True, without waiting, when a key or a pending scan code is ready. The
// plain backend always answers false. A Ctrl-C waiting in the input is a user
// break.
bool KeyPressed();
// The user break now, as a Ctrl-C met by a read: "^C", a line end, and the
// end of the run with exit code 255. For a caller that reads Ctrl-C as a key
// and breaks the run off with it.
[[noreturn]] void UserBreak();

// Speaker: a tone in Hz (18 Hz or less is ignored) until Silence. On a Linux
// virtual console the speaker sounds; on the Windows console the tone sounds
// (Beep) through the pauses made while it is on; elsewhere a tone of 100 ms
// or more gives one terminal bell at Silence, and shorter ticks give nothing.
void Tone(int hz);
void Silence();
// A real pause; the terminal is brought up to date first.
void Pause(int milliseconds);

// The 4000-byte text screen: 80 x 25 pairs of character code and attribute,
// row by row.
void CopyScreenOut(uint8_t (&buffer)[ScreenBufferSize]);
void CopyScreenIn(const uint8_t (&buffer)[ScreenBufferSize]);

// Counts every change of the screen's cells or cursor. A caller that has
// drawn something can tell from an unchanged count that nothing else was
// drawn since, and need not draw it again.
uint64_t ScreenChangeCount();

// The terminal's mouse, for the caller wait: present when the terminal
// backend is in use and the terminal reports mouse buttons (reports are
// switched on by the first MousePresent call that answers true; on the
// Windows console, which then leaves the mouse to the program rather than
// to its text selection until the end, when the console has a mouse). The button
// word has bit 0 for the left, bit 1 the right and bit 2 the middle button;
// any set bit means a button was pressed since the last call.
bool MousePresent();
void MouseStatus(uint16_t& buttons, uint16_t& column, uint16_t& row);

// Reading the model back, for tests and the final screen.
uint8_t ScreenChar(int column, int row);       // absolute, 1-based
uint8_t ScreenAttribute(int column, int row);  // absolute, 1-based
int CursorColumn();                            // absolute, 1-based
int CursorRow();                               // absolute, 1-based
// The UTF-8 text of one screen row (absolute), trailing blanks kept.
std::size_t ScreenRowText(int row, char* buffer, std::size_t capacity);
