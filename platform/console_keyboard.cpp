// The console's keyboard: the bytes read from the host and their keys
// decoded into a queue, the key and line reads, the key-waiting test and
// the mouse's button word. Calls down into the user breaks, the backend in
// use (console_show.cpp, and the backend's table for the mouse) and the
// screen record for the echo; the host's input comes from ReadKeyboard, or
// from DeliverKey where the host's keyboard gives keys.
#include <cstring>

#include "platform/console.h"
#include "platform/console_model.h"
#include "platform/keys.h"

namespace {

// The keyboard: bytes read and not yet decoded, and decoded keys waiting.
// An extended key waits as 0x100 plus its scan code; an Enter that came as
// a line feed carries LineFeedEntry as well.
constexpr uint16_t ExtendedEntry = 0x100;
constexpr uint16_t LineFeedEntry = 0x200;
constexpr std::size_t InputCapacity = 256;
constexpr std::size_t QueueCapacity = 64;
// A lone Esc is the Esc key when no further byte follows within this time.
constexpr uint64_t EscapeDelayMs = 35;
// The terminal is polled by KeyPressed at most this often.
constexpr uint64_t PollIntervalMs = 2;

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

}  // namespace

void ResetKeyboard() {
  Keyboard.ByteCount = 0;
  Keyboard.QueueHead = Keyboard.QueueCount = 0;
  Keyboard.PendingScan = -1;
  Keyboard.EndOfInput = false;
  Keyboard.RestOfLineDue = false;
  Keyboard.MouseButtons = 0;
}

void SetKeyboardInput(int fd) { Keyboard.Fd = fd; }

void DeliverKey(const DecodedKey& key) { Deliver(key); }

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

// ---------------------------------------------------------------------------
// Mouse

bool MousePresent() { return Active == ActiveBackend::Terminal && Backend->MouseReady(); }

void MouseStatus(uint16_t& buttons, uint16_t& column, uint16_t& row) {
  CheckSignals();
  if (Active == ActiveBackend::Terminal) PollTerminal();
  buttons = Keyboard.MouseButtons;
  Keyboard.MouseButtons = 0;
  column = Keyboard.MouseColumn;
  row = Keyboard.MouseRow;
}
