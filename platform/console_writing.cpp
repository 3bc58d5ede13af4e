// The program's writes into the console's screen: texts, codes, numbers,
// line ends, clearing and a saved screen put back. Each write acts on a
// user break first and then lets the terminal be brought up to date. Calls
// down into the user breaks, the backend in use (console_show.cpp) and the
// screen record; nothing of the console calls into this file.
#include <charconv>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_model.h"

namespace {

// Code 7 rings the bell; 8, 10 and 13 move the cursor; every other code is
// a glyph.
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

}  // namespace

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
// Screen memory

void CopyScreenIn(const uint8_t (&buffer)[ScreenBufferSize]) {
  CheckSignals();
  std::size_t i = 0;
  for (int row = 1; row <= ScreenRows; ++row)
    for (int column = 1; column <= ScreenColumns; ++column, i += 2) PutCell(column, row, buffer[i], buffer[i + 1]);
  AfterWrite();
}
