// The console on Windows: the terminal backend drawn in the console window
// through its own interface, and the host's part of the console (user
// breaks, the keyboard's input, clocks, pauses, the standard streams).
//
// The console backend serves when standard input and output are both a
// console. While it runs, the model is shown in a screen buffer of its own,
// made active for the run: the user's buffer, its contents, cursor and
// scrollback stay untouched beneath it. Each cell is written with its PC
// glyph as the Unicode character and its attribute byte as the console's
// attribute, which has the PC's layout (foreground bits 0-3, background
// 4-6); bit 7, the PC's blink, is the console's bright background (the
// console's cells do not blink). When the process ends, on every path, the
// user's buffer is made active again with its modes, and the final screen,
// down to its last row that is not blank, is written into it at its cursor
// with its colours, cut at its width, so that it stays in the scrollback;
// the cursor is left below it.
//
// Keys are the console's key events with their scan codes (console_keys_
// windows.cpp); Ctrl-C is a key (code 3) while the backend runs, so that a
// key read gets it as the PC's did. Ctrl-Break, and Ctrl-C where the console
// still makes it a signal (the plain backend on a console), are user breaks,
// taken by the control handler, which only sets flags and wakes a waiting
// read or pause; so are the console window's close, log-off and shutdown,
// for which the handler holds the process a few seconds, so that the run can
// end through its exit procedure (the log is written) before the system
// ends it.
//
// Tones are Beep, which sounds for a given time and returns: a tone sounds
// through the pauses made while it is on (the program always pauses between
// a tone and its silence).
//
// The model reaches the backend through its table (TerminalConsole) alone,
// and the host's part by the names of console_backend.h. This file calls
// into the model to read the screen record and to hand it the console's
// keys (DeliverKey).
#include <fcntl.h>
#include <io.h>

#include <cstring>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/handle_io.h"
#include "platform/windows/console.h"
#include "platform/windows/win32.h"

namespace {

struct WindowsConsoleState {
  bool Running = false;  // the console backend is up
  HANDLE Input = INVALID_HANDLE_VALUE;
  HANDLE UserBuffer = INVALID_HANDLE_VALUE;  // the buffer that was active at start
  HANDLE Buffer = INVALID_HANDLE_VALUE;      // the run's own buffer
  bool OwnInput = false;                     // Input and UserBuffer were opened here (CONIN$, CONOUT$)
  bool OwnOutput = false;
  DWORD SavedInputMode = 0;
  DWORD InputMode = 0;  // the run's input mode
  bool MouseChecked = false;
  bool MouseCapable = false;
  int ToneHz = 0;  // the tone that the pauses sound, or 0
};
// Written by StartTerminalBackend, StopTerminal and the backend's
// operations, all on the program's thread.
WindowsConsoleState Console;

// Set by the control handler (another thread); waits wake on it. Made once.
// BreakEventSet tells that the event is set, so that it is cleared once the
// break has been taken (BreakSignal cleared), and waits wait again.
HANDLE BreakEvent = nullptr;
volatile LONG BreakEventSet = 0;
bool HandlerInstalled = false;

// How long the handler holds a closing console's process for the run to
// end by itself (the system allows about 5 s).
constexpr DWORD CloseGraceMs = 4500;

void SignalBreak() {
  BreakSignal = 1;
  SignalPending = 1;
  BreakEventSet = 1;
  if (BreakEvent != nullptr) ::SetEvent(BreakEvent);
}

// A break already taken wakes no more waits. A break that comes meanwhile
// keeps its flag and is taken at the next check all the same.
void ClearTakenBreak() {
  if (BreakEventSet && !BreakSignal && BreakEvent != nullptr) {
    BreakEventSet = 0;
    ::ResetEvent(BreakEvent);
  }
}

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SignalBreak();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SignalBreak();
      // The process ends when the handler returns: it ends sooner by
      // itself, through the exit procedure, at its next read or write.
      ::Sleep(CloseGraceMs);
      return FALSE;
    default:
      return FALSE;
  }
}

HANDLE OsHandle(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// Writes wide text to a console, in pieces the console takes.
void WriteConsoleText(HANDLE console, const wchar_t* text, std::size_t length) {
  while (length > 0) {
    DWORD piece = length > 4096 ? 4096 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!::WriteConsoleW(console, text, piece, &written, nullptr) || written == 0) return;
    text += written;
    length -= written;
  }
}

void WriteConsoleText(HANDLE console, const wchar_t* text) { WriteConsoleText(console, text, std::wcslen(text)); }

CHAR_INFO CellInfo(const ScreenCell& cell) {
  CHAR_INFO info;
  info.Char.UnicodeChar = static_cast<wchar_t>(Cp437ToUnicode(cell.Code));
  info.Attributes = cell.Attribute;
  return info;
}

void ForgetShown() {
  for (bool& changed : Screen.RowChanged) changed = true;
  Screen.Changed = true;
}

// The run's buffer as large as the model and at least as large as the
// window (the user's at start, the run's own after a change), so that the
// window never shows more than the buffer holds; all blank in attribute 7.
bool SizeRunBuffer(HANDLE windowOf) {
  CONSOLE_SCREEN_BUFFER_INFO user;
  if (!::GetConsoleScreenBufferInfo(windowOf, &user)) return false;
  SHORT columns = static_cast<SHORT>(user.srWindow.Right - user.srWindow.Left + 1);
  SHORT rows = static_cast<SHORT>(user.srWindow.Bottom - user.srWindow.Top + 1);
  COORD size = {columns > ScreenColumns ? columns : static_cast<SHORT>(ScreenColumns),
                rows > ScreenRows ? rows : static_cast<SHORT>(ScreenRows)};
  CONSOLE_SCREEN_BUFFER_INFO own;
  if (!::GetConsoleScreenBufferInfo(Console.Buffer, &own)) return false;
  if (own.dwSize.X != size.X || own.dwSize.Y != size.Y) {
    // A buffer smaller than its window is refused: the window shrinks
    // first where it is larger than the new size.
    SMALL_RECT window = own.srWindow;
    SHORT width = static_cast<SHORT>(window.Right - window.Left + 1);
    SHORT height = static_cast<SHORT>(window.Bottom - window.Top + 1);
    if (width > size.X || height > size.Y) {
      SMALL_RECT smaller = {0, 0, static_cast<SHORT>((width > size.X ? size.X : width) - 1),
                            static_cast<SHORT>((height > size.Y ? size.Y : height) - 1)};
      ::SetConsoleWindowInfo(Console.Buffer, TRUE, &smaller);
    }
    if (!::SetConsoleScreenBufferSize(Console.Buffer, size)) return false;
  }
  DWORD done = 0;
  DWORD cells = static_cast<DWORD>(size.X) * static_cast<DWORD>(size.Y);
  ::FillConsoleOutputCharacterW(Console.Buffer, L' ', cells, {0, 0}, &done);
  ::FillConsoleOutputAttribute(Console.Buffer, ColourText, cells, {0, 0}, &done);
  return true;
}

void CloseOwnHandles() {
  if (Console.Buffer != INVALID_HANDLE_VALUE) ::CloseHandle(Console.Buffer);
  if (Console.OwnInput && Console.Input != INVALID_HANDLE_VALUE) ::CloseHandle(Console.Input);
  if (Console.OwnOutput && Console.UserBuffer != INVALID_HANDLE_VALUE) ::CloseHandle(Console.UserBuffer);
  Console = WindowsConsoleState{};
}

// The final screen, rows 1 down to the last one that is not blank, written
// into the user's buffer at its cursor with its colours, each row cut at the
// buffer's width; the cursor is left at the start of the row below it.
void PrintFinalScreen() {
  HANDLE out = Console.UserBuffer;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return;
  DWORD mode = 0;
  bool modeRead = ::GetConsoleMode(out, &mode) != 0;
  // Line ends as line ends, whatever the user's programs left.
  if (modeRead) ::SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  int width = info.dwSize.X < ScreenColumns ? info.dwSize.X : ScreenColumns;
  // A line that does not begin in column 1 is ended first.
  if (info.dwCursorPosition.X != 0) WriteConsoleText(out, L"\r\n");
  int last = LastNonBlankRow(true);
  for (int row = 1; row <= last; ++row) {
    int end = LastNonBlankColumn(row, true);
    if (end > width) end = width;
    wchar_t run[ScreenColumns];
    for (int column = 1; column <= end;) {
      uint8_t attribute = Screen.Cells[row - 1][column - 1].Attribute;
      std::size_t length = 0;
      for (; column <= end && Screen.Cells[row - 1][column - 1].Attribute == attribute; ++column)
        run[length++] = static_cast<wchar_t>(Cp437ToUnicode(Screen.Cells[row - 1][column - 1].Code));
      ::SetConsoleTextAttribute(out, attribute);
      WriteConsoleText(out, run, length);
    }
    ::SetConsoleTextAttribute(out, info.wAttributes);
    // A row as wide as the buffer has taken the cursor to the next line.
    CONSOLE_SCREEN_BUFFER_INFO now;
    if (!::GetConsoleScreenBufferInfo(out, &now) || now.dwCursorPosition.X != 0) WriteConsoleText(out, L"\r\n");
  }
  ::SetConsoleTextAttribute(out, info.wAttributes);
  if (modeRead) ::SetConsoleMode(out, mode);
}

// The notice on standard error when a console could not be taken over.
void WritePlainNotice() {
  static const char notice[] = "sweepo: the console cannot be used full-screen: plain text, answers end with Enter\n";
  WriteStreamText(2, notice, sizeof notice - 1);
}

// Takes the events waiting in the console's input: keys and mouse reports
// to the model, a changed buffer size as a resize. False when the console
// has gone.
bool TakeConsoleEvents() {
  INPUT_RECORD records[32];
  DWORD count = 0;
  if (!::GetNumberOfConsoleInputEvents(Console.Input, &count)) return false;
  if (count == 0) return true;
  if (!::ReadConsoleInputW(Console.Input, records, sizeof records / sizeof records[0], &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& record = records[i];
    switch (record.EventType) {
      case KEY_EVENT: {
        DecodedKey key = KeyFromConsoleEvent(record.Event.KeyEvent);
        if (key.Kind == KeyKind::Nothing) break;
        WORD repeat = record.Event.KeyEvent.wRepeatCount;
        if (repeat == 0) repeat = 1;
        if (repeat > 64) repeat = 64;  // no more than the type-ahead buffer holds
        for (WORD n = 0; n < repeat; ++n) DeliverKey(key);
        break;
      }
      case MOUSE_EVENT: DeliverKey(MouseFromConsoleEvent(record.Event.MouseEvent)); break;
      case WINDOW_BUFFER_SIZE_EVENT:
        ResizeSignal = 1;
        SignalPending = 1;
        break;
      default: break;
    }
  }
  return true;
}

// Waits up to `timeoutMs` for `handle` or a user break; true when the
// handle is ready.
bool WaitForHandle(HANDLE handle, int timeoutMs) {
  HANDLE handles[2] = {handle, BreakEvent};
  DWORD count = BreakEvent != nullptr ? 2 : 1;
  DWORD waited = ::WaitForMultipleObjects(count, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  return waited == WAIT_OBJECT_0;
}

// The plain backend's keyboard on a pipe: bytes when the pipe holds some,
// looked at every few milliseconds. A pipe that cannot be asked how much it
// holds (a pipe from a host program under wine) is read by a thread of its
// own with plain blocking reads, which every pipe serves; the program's
// thread then waits for what it reads, or for a user break, as long as its
// read may wait.
//
// The reader and the program's thread hand the buffer back and forth:
// while PipeReader.Ready is set the buffer is the program's thread's, which
// takes the bytes and, once all are taken, resets Ready and sets Taken;
// otherwise it is the reader's, which fills it, then sets Ready and waits
// for Taken.
struct PipeReaderState {
  HANDLE Pipe = nullptr;       // written once, before the reader starts
  HANDLE Ready = nullptr;      // the events and the thread: made once, by StartPipeReader
  HANDLE Taken = nullptr;
  HANDLE Thread = nullptr;
  uint8_t Bytes[4096];         // written by the reader while Ready is clear
  DWORD Count = 0;             // written by the reader while Ready is clear
  bool Ended = false;          // written by the reader while Ready is clear: the pipe is at its end
  DWORD Offset = 0;            // written by the program's thread: the bytes already taken
};
PipeReaderState PipeReader;

DWORD WINAPI ReadPipeAhead(LPVOID) {
  for (;;) {
    DWORD got = 0;
    BOOL read = ::ReadFile(PipeReader.Pipe, PipeReader.Bytes, sizeof PipeReader.Bytes, &got, nullptr);
    PipeReader.Count = read ? got : 0;
    // A broken pipe is its writer's end, and so is a read of nothing (a
    // host's pipe under wine ends so); any other failure ends it too.
    PipeReader.Ended = !read || got == 0;
    ::SetEvent(PipeReader.Ready);
    if (PipeReader.Ended) return 0;
    ::WaitForSingleObject(PipeReader.Taken, INFINITE);
  }
}

bool StartPipeReader(HANDLE pipe) {
  if (PipeReader.Thread != nullptr) return false;  // one pipe read ahead, standard input's
  PipeReader.Pipe = pipe;
  PipeReader.Ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PipeReader.Taken = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (PipeReader.Ready == nullptr || PipeReader.Taken == nullptr) return false;
  PipeReader.Thread = ::CreateThread(nullptr, 64 * 1024, ReadPipeAhead, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr);
  return PipeReader.Thread != nullptr;
}

// The bytes that the pipe reader has read, waiting up to `timeoutMs`.
KeyboardRead TakeFromPipeReader(uint8_t* bytes, std::size_t capacity, int timeoutMs, std::size_t& count) {
  HANDLE handles[2] = {PipeReader.Ready, BreakEvent};
  DWORD handleCount = BreakEvent != nullptr ? 2 : 1;
  DWORD waited = ::WaitForMultipleObjects(handleCount, handles, FALSE,
                                          timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (waited != WAIT_OBJECT_0) return KeyboardRead::Nothing;
  DWORD left = PipeReader.Count - PipeReader.Offset;
  if (left == 0 && PipeReader.Ended) return KeyboardRead::End;
  DWORD take = left < capacity ? left : static_cast<DWORD>(capacity);
  std::memcpy(bytes, PipeReader.Bytes + PipeReader.Offset, take);
  PipeReader.Offset += take;
  count = take;
  // All taken: the buffer back to the reader. (At the end, Ready stays set
  // with nothing in it, and every read from then on is the end.)
  if (PipeReader.Offset == PipeReader.Count) {
    PipeReader.Offset = 0;
    ::ResetEvent(PipeReader.Ready);
    ::SetEvent(PipeReader.Taken);
  }
  return take > 0 ? KeyboardRead::Bytes : KeyboardRead::Nothing;
}

KeyboardRead ReadPipe(HANDLE pipe, uint8_t* bytes, std::size_t capacity, int timeoutMs, std::size_t& count) {
  if (PipeReader.Thread != nullptr && PipeReader.Pipe == pipe)
    return TakeFromPipeReader(bytes, capacity, timeoutMs, count);
  uint64_t start = PreciseMilliseconds();
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return KeyboardRead::End;
      if (!StartPipeReader(pipe)) return KeyboardRead::End;
      uint64_t waited = PreciseMilliseconds() - start;
      int left = timeoutMs;
      if (timeoutMs >= 0) left = waited >= static_cast<uint64_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(waited);
      return TakeFromPipeReader(bytes, capacity, left, count);
    }
    if (waiting > 0) {
      DWORD want = waiting < capacity ? waiting : static_cast<DWORD>(capacity);
      DWORD got = 0;
      if (!::ReadFile(pipe, bytes, want, &got, nullptr)) return KeyboardRead::End;
      count = got;
      return got > 0 ? KeyboardRead::Bytes : KeyboardRead::Nothing;
    }
    uint64_t waited = PreciseMilliseconds() - start;
    if (timeoutMs >= 0 && waited >= static_cast<uint64_t>(timeoutMs)) return KeyboardRead::Nothing;
    if (BreakSignal) return KeyboardRead::Nothing;
    DWORD slice = 5;
    if (timeoutMs >= 0 && static_cast<uint64_t>(timeoutMs) - waited < slice)
      slice = static_cast<DWORD>(static_cast<uint64_t>(timeoutMs) - waited);
    if (BreakEvent != nullptr)
      ::WaitForSingleObject(BreakEvent, slice);
    else
      ::Sleep(slice);
  }
}

// The plain backend's keyboard on a console (standard output redirected):
// the console's own line editing, a line at a time; a line that begins
// with Ctrl-Z is the end of input.
KeyboardRead ReadConsoleLine(HANDLE console, uint8_t* bytes, std::size_t capacity, int timeoutMs,
                             std::size_t& count) {
  if (!WaitForHandle(console, timeoutMs)) return KeyboardRead::Nothing;
  // Only events that type something wake the line read: others are passed.
  INPUT_RECORD record;
  DWORD seen = 0;
  while (::PeekConsoleInputW(console, &record, 1, &seen) && seen == 1 &&
         !(record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
           record.Event.KeyEvent.uChar.UnicodeChar != 0)) {
    ::ReadConsoleInputW(console, &record, 1, &seen);
  }
  if (seen == 0) return KeyboardRead::Nothing;
  wchar_t wide[86];
  std::size_t most = capacity / 3;  // a wide character takes up to 3 bytes of UTF-8
  if (most == 0) return KeyboardRead::Nothing;
  if (most > sizeof wide / sizeof wide[0]) most = sizeof wide / sizeof wide[0];
  DWORD got = 0;
  if (!::ReadConsoleW(console, wide, static_cast<DWORD>(most), &got, nullptr)) return KeyboardRead::End;
  if (got == 0) return KeyboardRead::Nothing;  // a Ctrl-C, which the handler takes
  if (wide[0] == 0x1A) return KeyboardRead::End;
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), reinterpret_cast<char*>(bytes),
                                static_cast<int>(capacity), nullptr, nullptr);
  if (n <= 0) return KeyboardRead::Nothing;
  count = static_cast<std::size_t>(n);
  return KeyboardRead::Bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// The host's part of the console

void CatchUserBreaks() {
  if (BreakEvent == nullptr) BreakEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ClearTakenBreak();
  if (!HandlerInstalled) HandlerInstalled = ::SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
}

namespace {
// Written by KeepStandardStreamsOpen only.
bool ClosedAtStart[3] = {false, false, false};
}  // namespace

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && ClosedAtStart[fd]; }

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t handle = ::_get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
      ClosedAtStart[fd] = true;
      int opened = ::_wopen(L"NUL", _O_RDWR | _O_BINARY);
      if (opened >= 0 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
      }
    }
    // Bytes as they are written: no line feed becomes a carriage return
    // and a line feed.
    ::_setmode(fd, _O_BINARY);
  }
}

namespace {

bool StartTerminalBackend(ConsoleBackend requested) {
  if (requested == ConsoleBackend::Plain) return false;
  HANDLE input = OsHandle(0);
  HANDLE output = OsHandle(ScreenStream);
  bool consoles = IsConsole(input) && IsConsole(output);
  if (requested == ConsoleBackend::Automatic && !consoles) return false;
  Console = WindowsConsoleState{};
  if (!IsConsole(input)) {
    input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    Console.OwnInput = true;
  }
  if (!IsConsole(output)) {
    output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    Console.OwnOutput = true;
  }
  Console.Input = input;
  Console.UserBuffer = output;
  bool started = IsConsole(input) && IsConsole(output) && ::GetConsoleMode(input, &Console.SavedInputMode);
  if (started) {
    Console.Buffer = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    started = Console.Buffer != INVALID_HANDLE_VALUE && SizeRunBuffer(Console.UserBuffer);
  }
  if (started) {
    // Keys one by one, no echo, Ctrl-C as a key; a changed window size
    // reported; the user's quick-edit setting kept until the mouse is asked
    // for.
    Console.InputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                        (Console.SavedInputMode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
    started = ::SetConsoleMode(Console.Input, Console.InputMode) != 0;
  }
  if (started && !::SetConsoleActiveScreenBuffer(Console.Buffer)) {
    ::SetConsoleMode(Console.Input, Console.SavedInputMode);
    started = false;
  }
  if (!started) {
    bool tell = consoles;
    CloseOwnHandles();
    if (tell) WritePlainNotice();
    return false;
  }
  CONSOLE_CURSOR_INFO cursor = {25, TRUE};
  ::SetConsoleCursorInfo(Console.Buffer, &cursor);
  ::FlushConsoleInputBuffer(Console.Input);
  Console.Running = true;
  ForgetShown();
  return true;
}

}  // namespace

KeyboardRead ReadKeyboard(int fd, bool terminal, uint8_t* bytes, std::size_t capacity, int timeoutMs,
                          std::size_t& count) {
  count = 0;
  ClearTakenBreak();
  if (terminal) {
    if (!Console.Running) return KeyboardRead::HungUp;
    if (!WaitForHandle(Console.Input, timeoutMs)) return KeyboardRead::Nothing;
    return TakeConsoleEvents() ? KeyboardRead::Nothing : KeyboardRead::HungUp;
  }
  HANDLE handle = OsHandle(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return KeyboardRead::End;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: return ReadPipe(handle, bytes, capacity, timeoutMs, count);
    case FILE_TYPE_CHAR:
      if (IsConsole(handle)) return ReadConsoleLine(handle, bytes, capacity, timeoutMs, count);
      break;
    default: break;
  }
  DWORD got = 0;
  DWORD want = capacity > 0x10000 ? 0x10000 : static_cast<DWORD>(capacity);
  if (!::ReadFile(handle, bytes, want, &got, nullptr) || got == 0) return KeyboardRead::End;
  count = got;
  return KeyboardRead::Bytes;
}

uint64_t PreciseMilliseconds() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) ::QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

uint64_t CoarseMilliseconds() { return ::GetTickCount64(); }

void PauseSlice(uint64_t milliseconds) {
  DWORD slice = milliseconds > 1000 ? 1000 : static_cast<DWORD>(milliseconds);
  ClearTakenBreak();
  if (BreakSignal) return;
  if (Console.Running && Console.ToneHz > 0) {
    // Beep takes 37 to 32767 Hz; it may come back early (no speaker).
    int hz = Console.ToneHz < 37 ? 37 : Console.ToneHz > 32767 ? 32767 : Console.ToneHz;
    uint64_t start = PreciseMilliseconds();
    ::Beep(static_cast<DWORD>(hz), slice);
    uint64_t took = PreciseMilliseconds() - start;
    if (took >= slice) return;
    slice -= static_cast<DWORD>(took);
  }
  if (BreakEvent != nullptr)
    ::WaitForSingleObject(BreakEvent, slice);
  else
    ::Sleep(slice);
}

int ReaderStream() {
  if (ScreenStream == 1 && IsConsole(OsHandle(1))) return 1;
  if (IsConsole(OsHandle(2))) return 2;
  return -1;
}

int WriteStreamText(int fd, const char* text, std::size_t length) {
  // A console takes the text as characters (WriteWhole does that).
  int error = 0;
  return WriteWhole(fd, text, length, error) ? 0 : error;
}

// ---------------------------------------------------------------------------
// The console backend

namespace {

void TerminalBell();

void ShowTerminal() {
  if (!Console.Running) return;
  // The changed rows, each band of adjacent ones in one write.
  for (int row = 0; row < ScreenRows;) {
    if (!Screen.RowChanged[row]) {
      ++row;
      continue;
    }
    int first = row;
    while (row < ScreenRows && Screen.RowChanged[row]) Screen.RowChanged[row++] = false;
    static CHAR_INFO cells[ScreenRows * ScreenColumns];
    std::size_t i = 0;
    for (int r = first; r < row; ++r)
      for (const ScreenCell& cell : Screen.Cells[r]) cells[i++] = CellInfo(cell);
    SMALL_RECT area = {0, static_cast<SHORT>(first), ScreenColumns - 1, static_cast<SHORT>(row - 1)};
    ::WriteConsoleOutputW(Console.Buffer, cells, {ScreenColumns, static_cast<SHORT>(row - first)}, {0, 0}, &area);
  }
  ::SetConsoleCursorPosition(Console.Buffer,
                             {static_cast<SHORT>(Screen.CursorColumn - 1), static_cast<SHORT>(Screen.CursorRow - 1)});
  if (Screen.BellPending) {
    Screen.BellPending = false;
    TerminalBell();
  }
  Screen.Changed = false;
}

int StopTerminal() {
  // The console window shows the final screen itself: no stream to fail.
  if (!Console.Running) return 0;
  ::SetConsoleMode(Console.Input, Console.SavedInputMode);
  ::SetConsoleActiveScreenBuffer(Console.UserBuffer);
  if (Screen.BellPending) {
    Screen.BellPending = false;
    WriteConsoleText(Console.UserBuffer, L"\a");
  }
  PrintFinalScreen();
  CloseOwnHandles();
  return 0;
}

void ServiceTerminalSignals() {
  SuspendSignal = 0;
  ContinueSignal = 0;
  if (!ResizeSignal) return;
  ResizeSignal = 0;
  if (!Console.Running) return;
  // The window may have grown past the run's buffer: everything again.
  SizeRunBuffer(Console.Buffer);
  ForgetShown();
}

bool TerminalMouseReady() {
  if (!Console.Running) return false;
  if (!Console.MouseChecked) {
    Console.MouseChecked = true;
    DWORD buttons = 0;
    Console.MouseCapable = ::GetNumberOfConsoleMouseButtons(&buttons) && buttons > 0;
    if (Console.MouseCapable) {
      // Quick edit takes the mouse for selecting text: off while the
      // buttons are asked for.
      DWORD mode = (Console.InputMode | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE);
      if (::SetConsoleMode(Console.Input, mode))
        Console.InputMode = mode;
      else
        Console.MouseCapable = false;
    }
  }
  return Console.MouseCapable;
}

bool TerminalSpeaker(int hz) {
  if (!Console.Running) return false;
  Console.ToneHz = hz > 0 ? hz : 0;
  return true;
}

void TerminalBell() {
  if (Console.Running) WriteConsoleText(Console.Buffer, L"\a");
}

}  // namespace

const ConsoleBackendTable TerminalConsole = {
    StartTerminalBackend,   ShowTerminal,       TerminalBell,    StopTerminal,
    ServiceTerminalSignals, TerminalMouseReady, TerminalSpeaker,
};
