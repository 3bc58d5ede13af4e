// The console model: the PC's text screen, its window, cursor and attribute,
// the keyboard queue, user breaks, the speaker and pauses. The same on every
// host: the backends (the terminal's or console window's, and the plain
// one) show the model, and the host's part of the console supplies the
// input, the clocks and the pauses (console_backend.h).
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/keys.h"
#include "platform/process.h"

ConsoleScreen Screen;

volatile std::sig_atomic_t SignalPending = 0;
volatile std::sig_atomic_t BreakSignal = 0;
volatile std::sig_atomic_t SuspendSignal = 0;
volatile std::sig_atomic_t ContinueSignal = 0;
volatile std::sig_atomic_t ResizeSignal = 0;

namespace {

enum class ActiveBackend : uint8_t { None, Terminal, Plain };

ActiveBackend Active = ActiveBackend::None;
bool BreakTaken = false;   // a user break has ended the run; the next one ends it at once
bool ShuttingDown = false;

// The keyboard: bytes read and not yet decoded, and decoded keys waiting.
// An extended key waits as 0x100 plus its scan code; an Enter that came as
// a line feed carries LineFeedEntry as well.
constexpr uint16_t ExtendedEntry = 0x100;
constexpr uint16_t LineFeedEntry = 0x200;
constexpr std::size_t InputCapacity = 256;
constexpr std::size_t QueueCapacity = 64;
// A lone Esc is the Esc key when no further byte follows within this time.
constexpr uint64_t EscapeDelayMs = 35;
// The terminal is polled by KeyPressed at most this often, and shown at
// most about 30 times a second between key reads.
constexpr uint64_t PollIntervalMs = 2;
constexpr uint64_t ShowIntervalMs = 33;

struct KeyboardState {
  int Fd = 0;
  uint8_t Bytes[InputCapacity];
  std::size_t ByteCount = 0;
  uint64_t LastByteMs = 0;
  uint16_t Queue[QueueCapacity];
  std::size_t QueueHead = 0;
  std::size_t QueueCount = 0;
  int PendingScan = -1;   // the second code of an extended key that ReadKey gave 0 for
  bool EndOfInput = false;
  // Plain backend: an answer was taken from a line that has not ended yet;
  // the rest of that line, through its line feed, answers nothing.
  bool RestOfLineDue = false;
  uint16_t MouseButtons = 0;
  uint16_t MouseColumn = 0;
  uint16_t MouseRow = 0;
  uint64_t LastPollMs = 0;
};
KeyboardState Keyboard;

struct SpeakerState {
  int Hz = 0;
  uint64_t StartMs = 0;
  bool Sounding = false;  // the virtual console's speaker is on
};
SpeakerState Speaker;

uint64_t LastShowMs = 0;

}  // namespace

int ScreenStream = 1;

void PutScreenOnStandardError() { ScreenStream = 2; }

namespace {

void ShowNow();
void WriteCodes(const char* text);
void LineEnd();

// The user break: "^C", a line end, and the end of the run through the exit
// procedure with code 255. A second break while the exit procedure runs
// ends the process at once (Halt does that when called again).
[[noreturn]] void TakeUserBreak() {
  if (BreakTaken) Halt(255);
  BreakTaken = true;
  WriteCodes("^C");
  LineEnd();
  Halt(255);
}

void ServiceSignals() {
  if (ShuttingDown) return;
  SignalPending = 0;
  if (Active == ActiveBackend::Terminal) ServiceTerminalSignals();
  if (BreakSignal) {
    BreakSignal = 0;
    TakeUserBreak();
  }
}

inline void CheckSignals() {
  if (SignalPending) ServiceSignals();
}

// ---------------------------------------------------------------------------
// The screen model.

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

// Moves the window's rows up by one; the new bottom row is blank in the
// current attribute.
void ScrollWindowUp() {
  const WindowRect& w = Screen.Window;
  for (int row = w.Top; row < w.Bottom; ++row)
    for (int column = w.Left; column <= w.Right; ++column) {
      const ScreenCell& below = Screen.Cells[row][column - 1];
      PutCell(column, row, below.Code, below.Attribute);
    }
  for (int column = w.Left; column <= w.Right; ++column) PutCell(column, w.Bottom, ' ', Screen.Attribute);
}

void LineFeed() {
  int row = Screen.CursorRow + 1;
  if (row > Screen.Window.Bottom) {
    ScrollWindowUp();
    row = Screen.Window.Bottom;
  }
  MoveCursor(Screen.CursorColumn, row);
}

void LineEnd() {
  MoveCursor(Screen.Window.Left, Screen.CursorRow);
  LineFeed();
}

// A glyph at the cursor; past the window's right edge the cursor goes on to
// column 1 of the next row at once, scrolling below the bottom row.
void PutGlyph(uint8_t code) {
  PutCell(Screen.CursorColumn, Screen.CursorRow, code, Screen.Attribute);
  int column = Screen.CursorColumn + 1;
  if (column > Screen.Window.Right) {
    MoveCursor(Screen.Window.Left, Screen.CursorRow);
    LineFeed();
  } else {
    MoveCursor(column, Screen.CursorRow);
  }
}

// The bell rings at once, with the screen as it stands, so that a bell
// written right before the process ends is heard too.
void RingBell() {
  if (Active == ActiveBackend::Terminal) {
    Screen.BellPending = true;
    Screen.Changed = true;
    ShowNow();
  } else if (Active == ActiveBackend::Plain) {
    PlainBell();
  }
}

void ActOnCode(uint8_t code) {
  switch (code) {
    case 7:
      RingBell();
      break;
    case 8:
      if (Screen.CursorColumn > Screen.Window.Left) MoveCursor(Screen.CursorColumn - 1, Screen.CursorRow);
      break;
    case 10:
      LineFeed();
      break;
    case 13:
      MoveCursor(Screen.Window.Left, Screen.CursorRow);
      break;
    default:
      PutGlyph(code);
      break;
  }
}

void WriteCodes(const char* text) {
  for (; *text; ++text) ActOnCode(static_cast<uint8_t>(*text));
}

void Blanks(int count) {
  for (int i = 0; i < count; ++i) PutGlyph(' ');
}

// The code for the character at the start of `text`, and how many bytes it
// took: a character without a PC glyph is '?', and so is a byte that is not
// UTF-8, as the log writes it (never a glyph of its own: a name in another
// encoding shows as what it is not). C1 controls and the bidirectional
// controls have no glyph either.
uint8_t NextCode(const uint8_t* text, std::size_t count, std::size_t& length) {
  char32_t character = 0;
  if (DecodeUtf8(text, count, character, length) != Utf8Result::Valid) {
    length = 1;
    return '?';
  }
  uint8_t code = 0;
  return UnicodeToCp437(character, code) ? code : '?';
}

void ShowNow() {
  if (Active != ActiveBackend::Terminal || ShuttingDown || !Screen.Changed) return;
  ShowTerminal();
  LastShowMs = CoarseMilliseconds();
}

// After a write: the terminal is brought up to date at most about 30 times
// a second, so that a busy walk never waits for it.
inline void AfterWrite() {
  if (Active != ActiveBackend::Terminal || !Screen.Changed) return;
  if (CoarseMilliseconds() - LastShowMs >= ShowIntervalMs) ShowNow();
}

// ---------------------------------------------------------------------------
// The keyboard.

void Enqueue(uint16_t entry) {
  if (Keyboard.QueueCount == QueueCapacity) return;  // a full type-ahead buffer drops keys, as the PC's did
  Keyboard.Queue[(Keyboard.QueueHead + Keyboard.QueueCount) % QueueCapacity] = entry;
  ++Keyboard.QueueCount;
}

uint16_t Dequeue() {
  uint16_t entry = Keyboard.Queue[Keyboard.QueueHead];
  Keyboard.QueueHead = (Keyboard.QueueHead + 1) % QueueCapacity;
  --Keyboard.QueueCount;
  return entry;
}

void Deliver(const DecodedKey& key) {
  switch (key.Kind) {
    case KeyKind::Character: Enqueue(static_cast<uint16_t>(key.Code | (key.LineFeed ? LineFeedEntry : 0))); break;
    case KeyKind::Extended: Enqueue(static_cast<uint16_t>(ExtendedEntry | key.Code)); break;
    case KeyKind::Mouse:
      // Mouse reports are never keys: they go to the button word.
      Keyboard.MouseButtons |= key.Buttons;
      Keyboard.MouseColumn = key.Column;
      Keyboard.MouseRow = key.Row;
      break;
    case KeyKind::Nothing: break;
  }
}

// Decodes the bytes waiting; an incomplete sequence stays unless no further
// byte came within the Esc delay or the input has ended. The plain
// backend's input is lines of text and is decoded as such.
void DecodeWaiting() {
  auto decode = Active == ActiveBackend::Plain ? DecodeLineKey : DecodeKey;
  while (Keyboard.ByteCount > 0 && Keyboard.QueueCount < QueueCapacity - 1) {
    bool final = Keyboard.EndOfInput || PreciseMilliseconds() - Keyboard.LastByteMs >= EscapeDelayMs;
    DecodedKey key;
    std::size_t used = decode(Keyboard.Bytes, Keyboard.ByteCount, final, key);
    if (used == 0) return;
    std::memmove(Keyboard.Bytes, Keyboard.Bytes + used, Keyboard.ByteCount - used);
    Keyboard.ByteCount -= used;
    Deliver(key);
  }
}

// Reads what the input holds, waiting up to `timeoutMs` for the first of it.
void ReadInput(int timeoutMs) {
  if (Keyboard.EndOfInput || Keyboard.ByteCount == InputCapacity) {
    DecodeWaiting();
    return;
  }
  std::size_t got = 0;
  switch (ReadKeyboard(Keyboard.Fd, Active == ActiveBackend::Terminal, Keyboard.Bytes + Keyboard.ByteCount,
                       InputCapacity - Keyboard.ByteCount, timeoutMs, got)) {
    case KeyboardRead::Bytes:
      Keyboard.ByteCount += got;
      Keyboard.LastByteMs = PreciseMilliseconds();
      break;
    case KeyboardRead::End: Keyboard.EndOfInput = true; break;
    case KeyboardRead::HungUp:
      // The terminal has gone (hang-up): a user break, as SIGHUP is.
      BreakSignal = 1;
      SignalPending = 1;
      break;
    case KeyboardRead::Nothing: break;
  }
  DecodeWaiting();
}

// Waits until a key is queued or the input has ended, acting on signals and
// keeping the terminal up to date meanwhile.
void WaitForKey() {
  for (;;) {
    CheckSignals();
    if (Keyboard.QueueCount > 0) return;
    if (Keyboard.EndOfInput && Keyboard.ByteCount == 0) return;
    ShowNow();
    int timeout = 100;
    if (Keyboard.ByteCount > 0) {
      uint64_t waited = PreciseMilliseconds() - Keyboard.LastByteMs;
      timeout = waited >= EscapeDelayMs ? 0 : static_cast<int>(EscapeDelayMs - waited) + 1;
    }
    ReadInput(timeout);
  }
}

// The terminal's input without waiting, at most every few milliseconds.
void PollTerminal() {
  uint64_t now = CoarseMilliseconds();
  if (now - Keyboard.LastPollMs < PollIntervalMs) return;
  Keyboard.LastPollMs = now;
  ReadInput(0);
  if (Screen.Changed && now - LastShowMs >= ShowIntervalMs) ShowNow();
}

// The next key entry, waiting for it; -1 at the end of input. The rest of
// the line of the answer taken before is passed over first, so that each
// question reads a line of its own: "no\n" is one No, and "y\n" (or
// "y\r\n") answers one question, not two.
int NextEntry() {
  for (;;) {
    WaitForKey();
    if (Keyboard.QueueCount == 0) return -1;
    uint16_t entry = Dequeue();
    if (!Keyboard.RestOfLineDue) return entry;
    if (entry & LineFeedEntry) Keyboard.RestOfLineDue = false;
  }
}

// Plain backend: after an answer taken from `entry`, the rest of its line
// is due unless the entry was the line's end.
void AnswerTaken(int entry) {
  if (Active == ActiveBackend::Plain) Keyboard.RestOfLineDue = entry >= 0 && (entry & LineFeedEntry) == 0;
}

// Takes the next key from a line read's point of view: Ctrl-C is a user
// break, an extended key is 0x100 plus its scan code (LineFeedEntry kept);
// -1 at the end of input.
int NextLineKey() {
  int entry = NextEntry();
  if ((entry & ~LineFeedEntry) == 3) TakeUserBreak();
  return entry;
}

// Before a key or line read: the terminal, or the person reading the plain
// backend's output, sees everything written so far.
void ShowBeforeRead() {
  if (Active == ActiveBackend::Plain)
    ShowPlain();
  else
    ShowNow();
}

// Backspace in a line read: the cursor one place back (to the end of the
// previous row at the window's left edge) and the character there blanked.
void EraseBack() {
  int column = Screen.CursorColumn, row = Screen.CursorRow;
  if (column > Screen.Window.Left) {
    --column;
  } else if (row > Screen.Window.Top) {
    --row;
    column = Screen.Window.Right;
  } else {
    return;
  }
  PutCell(column, row, ' ', Screen.Attribute);
  MoveCursor(column, row);
}

void ResetModel() {
  for (auto& row : Screen.Cells)
    for (auto& cell : row) cell = {' ', ColourText};
  Screen.Window = {1, 1, ScreenColumns, ScreenRows};
  Screen.CursorColumn = 1;
  Screen.CursorRow = 1;
  Screen.Attribute = ColourText;
  Screen.BlinkEnabled = false;
  Screen.ChangeCount = 0;
  for (bool& changed : Screen.RowChanged) changed = true;
  Screen.Changed = true;
  Screen.BellPending = false;
}

bool ValidRectangle(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows && left <= right &&
         top <= bottom;
}

void RestoreTerminalAtExit() { ShutdownConsole(); }

}  // namespace

void DeliverKey(const DecodedKey& key) { Deliver(key); }

// ---------------------------------------------------------------------------
// Start and end

void StartConsole(ConsoleBackend backend, int inputFd) {
  ResetModel();
  Keyboard.ByteCount = 0;
  Keyboard.QueueHead = Keyboard.QueueCount = 0;
  Keyboard.PendingScan = -1;
  Keyboard.EndOfInput = false;
  Keyboard.RestOfLineDue = false;
  Keyboard.MouseButtons = 0;
  Speaker = SpeakerState{};
  BreakTaken = false;
  ShuttingDown = false;

  CatchUserBreaks();
  SetConsoleShutdown(ShutdownConsole);

  if (Active == ActiveBackend::Terminal) return;  // already up: the terminal stays as it is
  KeepStandardStreamsOpen();

  if (StartTerminalBackend(backend)) {
    Keyboard.Fd = 0;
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
  Keyboard.Fd = inputFd;
  StartPlain();
  Active = ActiveBackend::Plain;
}

bool ConsoleIsTerminal() { return Active == ActiveBackend::Terminal; }

void EnableBlink() {
  if (Screen.BlinkEnabled) return;
  Screen.BlinkEnabled = true;
  for (bool& changed : Screen.RowChanged) changed = true;
  Screen.Changed = true;
  ++Screen.ChangeCount;
}

int ShutdownConsole() {
  // Written here only: how the final screen's write ended.
  static int finalScreenError = 0;
  if (Active == ActiveBackend::None || ShuttingDown) return finalScreenError;
  ShuttingDown = true;
  if (Speaker.Sounding) TerminalSpeaker(0);
  Speaker = SpeakerState{};
  finalScreenError = Active == ActiveBackend::Terminal ? StopTerminal() : StopPlain();
  Active = ActiveBackend::None;
  return finalScreenError;
}

// ---------------------------------------------------------------------------
// Window and cursor

void SetWindow(int left, int top, int right, int bottom) {
  if (!ValidRectangle(left, top, right, bottom)) return;
  Screen.Window = {static_cast<uint8_t>(left), static_cast<uint8_t>(top), static_cast<uint8_t>(right),
                   static_cast<uint8_t>(bottom)};
  MoveCursor(left, top);
}

WindowRect GetWindow() { return Screen.Window; }

void PutWindow(WindowRect window) {
  if (!ValidRectangle(window.Left, window.Top, window.Right, window.Bottom)) return;
  Screen.Window = window;
}

void GotoXY(int column, int row) {
  const WindowRect& w = Screen.Window;
  if (column < 1 || row < 1 || column > w.Right - w.Left + 1 || row > w.Bottom - w.Top + 1) return;
  MoveCursor(w.Left + column - 1, w.Top + row - 1);
}

int WhereX() { return Screen.CursorColumn - Screen.Window.Left + 1; }
int WhereY() { return Screen.CursorRow - Screen.Window.Top + 1; }

void ClearWindow() {
  CheckSignals();
  const WindowRect& w = Screen.Window;
  for (int row = w.Top; row <= w.Bottom; ++row)
    for (int column = w.Left; column <= w.Right; ++column) PutCell(column, row, ' ', Screen.Attribute);
  MoveCursor(w.Left, w.Top);
  AfterWrite();
}

void ClearToEndOfLine() {
  CheckSignals();
  for (int column = Screen.CursorColumn; column <= Screen.Window.Right; ++column)
    PutCell(column, Screen.CursorRow, ' ', Screen.Attribute);
  AfterWrite();
}

// ---------------------------------------------------------------------------
// Attribute

void SetForeground(int colour) {
  uint8_t background = Screen.Attribute & 0x70;
  if (colour >= 0 && colour <= 15)
    Screen.Attribute = static_cast<uint8_t>(background | colour);
  else
    Screen.Attribute = static_cast<uint8_t>(background | (colour & 0x0F) | 0x80);
}

void SetBackground(int colour) {
  Screen.Attribute = static_cast<uint8_t>((Screen.Attribute & 0x8F) | ((colour & 7) << 4));
}

uint8_t GetAttribute() { return Screen.Attribute; }
void SetAttribute(uint8_t attribute) { Screen.Attribute = attribute; }

// ---------------------------------------------------------------------------
// Writing

void WriteText(std::string_view text, int width) {
  CheckSignals();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t count = text.size();
  if (width > 0) {
    std::size_t characters = Utf8CharacterCount(text);
    if (characters < static_cast<std::size_t>(width)) Blanks(width - static_cast<int>(characters));
  }
  for (std::size_t i = 0, length = 0; i < count; i += length) {
    // A printable ASCII byte is its own code and no control: most of what
    // is written, the status line's path above all. A run of them that
    // stays left of the window's right edge goes into the row's cells at
    // once, the cursor moved behind it as glyph by glyph.
    if (bytes[i] >= 0x20 && bytes[i] < 0x80) {
      int row = Screen.CursorRow;
      int column = Screen.CursorColumn;
      length = 0;
      if (InsideScreen(column, row)) {
        while (i + length < count && column < Screen.Window.Right && column < ScreenColumns &&
               bytes[i + length] >= 0x20 && bytes[i + length] < 0x80) {
          PutCell(column++, row, bytes[i + length], Screen.Attribute);
          ++length;
        }
        if (length > 0) MoveCursor(column, row);
      }
      if (length == 0) {
        PutGlyph(bytes[i]);
        length = 1;
      }
    } else {
      ActOnCode(NextCode(bytes + i, count - i, length));
    }
  }
  AfterWrite();
}

void WriteCodeText(std::string_view codes, int width) {
  CheckSignals();
  Blanks(width - static_cast<int>(codes.size()));
  for (char code : codes) PutGlyph(static_cast<uint8_t>(code));
  AfterWrite();
}

void WriteChar(uint8_t code, int width) {
  CheckSignals();
  Blanks(width - 1);
  ActOnCode(code);
  AfterWrite();
}

void WriteInteger(int64_t value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  WriteText(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), width);
}

void WriteLineEnd() {
  CheckSignals();
  LineEnd();
  AfterWrite();
}

// ---------------------------------------------------------------------------
// Reading

std::size_t ReadLine(char* buffer, std::size_t capacity) {
  CheckSignals();
  ShowBeforeRead();
  std::size_t length = 0;
  for (;;) {
    int entry = NextLineKey();
    if (entry < 0) break;  // the end of input
    int key = entry & ~LineFeedEntry;
    if (key == '\r') {
      // A carriage return inside a line ends the line read; the rest of
      // that line is no answer to the next question.
      AnswerTaken(entry);
      break;
    }
    if (key == 8) {
      if (length > 0) {
        --length;
        EraseBack();
      }
    } else if (key >= 32 && key <= 0xFF && length < capacity) {
      // Extended keys (0x100 and up) and control characters are not text;
      // characters beyond the capacity are dropped without an echo.
      buffer[length++] = static_cast<char>(key);
      PutGlyph(static_cast<uint8_t>(key));
    }
    AfterWrite();
  }
  LineEnd();
  ShowNow();
  return length;
}

uint16_t ReadInteger(int64_t& value) {
  char line[255];
  std::size_t length = ReadLine(line, sizeof line);
  std::size_t i = 0;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i == length || line[i] < '0' || line[i] > '9') {
    value = 0;
    return 106;
  }
  // Accumulated as a magnitude; past the 64-bit range it saturates.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < length && line[i] >= '0' && line[i] <= '9'; ++i) {
    unsigned digit = static_cast<unsigned>(line[i] - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative)
    value = magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
  else
    value = static_cast<int64_t>(magnitude);
  return 0;
}

uint8_t ReadKey() {
  CheckSignals();
  if (Keyboard.PendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(Keyboard.PendingScan);
    Keyboard.PendingScan = -1;
    return scan;
  }
  ShowBeforeRead();
  int entry = NextEntry();
  if (entry < 0) return 27;  // end of input: Esc
  // Plain backend: an answer is a whole line; its first key answers.
  AnswerTaken(entry);
  if (entry & ExtendedEntry) {
    Keyboard.PendingScan = entry & 0xFF;
    return 0;
  }
  return static_cast<uint8_t>(entry & 0xFF);
}

bool KeyPressed() {
  CheckSignals();
  // Standard input's answers belong to the key and line reads; the plain
  // backend's key-waiting test never takes them.
  if (Active != ActiveBackend::Terminal) return false;
  if (Keyboard.PendingScan >= 0) return true;
  PollTerminal();
  if (Keyboard.QueueCount == 0) return false;
  if (Keyboard.Queue[Keyboard.QueueHead] == 3) {
    Dequeue();
    TakeUserBreak();
  }
  return true;
}

void UserBreak() { TakeUserBreak(); }

// ---------------------------------------------------------------------------
// Speaker and pauses

void Tone(int hz) {
  CheckSignals();
  if (hz <= 18) return;
  ShowNow();
  if (Speaker.Sounding) TerminalSpeaker(0);
  Speaker.Hz = hz;
  Speaker.StartMs = PreciseMilliseconds();
  Speaker.Sounding = Active == ActiveBackend::Terminal && TerminalSpeaker(hz);
}

void Silence() {
  if (Speaker.Hz == 0) return;
  if (Speaker.Sounding) {
    TerminalSpeaker(0);
  } else if (Active == ActiveBackend::Terminal && PreciseMilliseconds() - Speaker.StartMs >= 100) {
    // Without a speaker a tone is one bell; the short ticks stay silent.
    TerminalBell();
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

// ---------------------------------------------------------------------------
// Screen memory

void CopyScreenOut(uint8_t (&buffer)[ScreenBufferSize]) {
  std::size_t i = 0;
  for (const auto& row : Screen.Cells)
    for (const ScreenCell& cell : row) {
      buffer[i++] = cell.Code;
      buffer[i++] = cell.Attribute;
    }
}

void CopyScreenIn(const uint8_t (&buffer)[ScreenBufferSize]) {
  CheckSignals();
  std::size_t i = 0;
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column, i += 2) PutCell(column, row, buffer[i], buffer[i + 1]);
  AfterWrite();
}

uint64_t ScreenChangeCount() { return Screen.ChangeCount; }

// ---------------------------------------------------------------------------
// Mouse

bool MousePresent() { return Active == ActiveBackend::Terminal && TerminalMouseReady(); }

void MouseStatus(uint16_t& buttons, uint16_t& column, uint16_t& row) {
  CheckSignals();
  if (Active == ActiveBackend::Terminal) PollTerminal();
  buttons = Keyboard.MouseButtons;
  Keyboard.MouseButtons = 0;
  column = Keyboard.MouseColumn;
  row = Keyboard.MouseRow;
}

// ---------------------------------------------------------------------------
// Reading the model back

uint8_t ScreenChar(int column, int row) {
  return InsideScreen(column, row) ? Screen.Cells[row - 1][column - 1].Code : 0;
}

uint8_t ScreenAttribute(int column, int row) {
  return InsideScreen(column, row) ? Screen.Cells[row - 1][column - 1].Attribute : 0;
}

int CursorColumn() { return Screen.CursorColumn; }
int CursorRow() { return Screen.CursorRow; }

std::size_t ScreenRowText(int row, char* buffer, std::size_t capacity) {
  if (row < 1 || row > ScreenRows) return 0;
  std::size_t length = 0;
  for (const ScreenCell& cell : Screen.Cells[row - 1]) {
    char glyph[4];
    std::size_t n = Cp437ToUtf8(cell.Code, glyph);
    if (n > capacity - length) break;
    std::memcpy(buffer + length, glyph, n);
    length += n;
  }
  return length;
}

int LastNonBlankColumn(int row, bool backgroundShows) {
  for (int column = ScreenColumns; column >= 1; --column) {
    const ScreenCell& cell = Screen.Cells[row - 1][column - 1];
    if (cell.Code != ' ' && cell.Code != 0) return column;
    if (backgroundShows && (cell.Attribute & 0x70) != 0) return column;
  }
  return 0;
}

int LastNonBlankRow(bool backgroundShows) {
  for (int row = ScreenRows; row >= 1; --row)
    if (LastNonBlankColumn(row, backgroundShows) != 0) return row;
  return 0;
}
