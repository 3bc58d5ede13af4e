// The console's screen record: the PC's text screen, its window, cursor and
// attribute, the moves of the cursor, and reading the screen back. The
// bottom of the console model: it calls no other file of the console.
// Every other file of the model writes the screen through it, and the
// backends read it from here (Screen, LastNonBlankRow), so that the screen
// never calls a backend.
#include <cstring>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/console_model.h"

ConsoleScreen Screen;

namespace {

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

bool ValidRectangle(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows && left <= right &&
         top <= bottom;
}

}  // namespace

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

void Blanks(int count) {
  for (int i = 0; i < count; ++i) PutGlyph(' ');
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

void ResetScreen() {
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

// Every row is shown again, now that bit 7 looks different.
void EnableBlink() {
  if (Screen.BlinkEnabled) return;
  Screen.BlinkEnabled = true;
  for (bool& changed : Screen.RowChanged) changed = true;
  Screen.Changed = true;
  ++Screen.ChangeCount;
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

uint64_t ScreenChangeCount() { return Screen.ChangeCount; }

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
