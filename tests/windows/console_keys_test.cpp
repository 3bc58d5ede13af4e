// The Windows console's key and mouse events as PC key codes, as a table of
// events a console sends for real keys (scan codes of the PC keyboard, the
// characters a US layout types) and what the program must get for them.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/console.h"

namespace {

// Bits of dwControlKeyState, joined with | in the tables. Shift has a single bit, while Ctrl and
// Alt have one for each side; Ctrl and Alt here are the left ones. Windows reports AltGr, on a
// layout that has it, as right Alt together with left Ctrl, so that row holds AltGr | Ctrl.
constexpr DWORD Shift = SHIFT_PRESSED, Ctrl = LEFT_CTRL_PRESSED, Alt = LEFT_ALT_PRESSED, AltGr = RIGHT_ALT_PRESSED,
                Enhanced = ENHANCED_KEY, NumLock = NUMLOCK_ON;

// The rows fill these members by position, so a new member belongs at the end with a default, as
// Down has: only the rows for a release write it. Code is not compared where Kind is None; the 0
// in those rows is filler.
struct KeyCase {
  const char* What;
  WORD VirtualKey;
  WORD Scan;
  wchar_t Character;
  DWORD Held;
  KeyKind Kind;
  uint8_t Code;
  BOOL Down = TRUE;
};

// Starts from a zeroed record, so a field not set here reaches the decoder as 0. The character
// goes in through the wide member of the union, since rows such as 0x20AC do not fit the narrow
// one.
KEY_EVENT_RECORD Event(const KeyCase& c) {
  KEY_EVENT_RECORD event = {};
  event.bKeyDown = c.Down;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = c.VirtualKey;
  event.wVirtualScanCode = c.Scan;
  event.uChar.UnicodeChar = c.Character;
  event.dwControlKeyState = c.Held;
  return event;
}

// Short forms for the Kind column. KeyKind::Mouse has none because no key event in the table may
// give it.
constexpr KeyKind Char = KeyKind::Character, Ext = KeyKind::Extended, None = KeyKind::Nothing;

// An extended code is not always the scan code. F6 has scan code 64 but gives 89 with Shift; F1
// goes from 59 to 94 with Ctrl, F10 from 68 to 113 with Alt, and Alt-1 from 2 to 120. Where a scan
// code is present it outranks the virtual key: 'A' with scan code 16 gives 16, not 30. With scan
// code 0 the virtual key must lead to the same result. Enhanced tells a grey key from a keypad
// digit typed under Alt, and a release counts only when Alt's brings a character.
const KeyCase KeyCases[] = {
    // Characters as their code-page-437 codes, controls as the PC's.
    {"a", 'A', 30, L'a', 0, Char, 'a'},
    {"Shift-A", 'A', 30, L'A', Shift, Char, 'A'},
    {"Enter", VK_RETURN, 28, L'\r', 0, Char, 13},
    {"keypad Enter", VK_RETURN, 28, L'\r', Enhanced, Char, 13},
    {"Esc", VK_ESCAPE, 1, 27, 0, Char, 27},
    {"Esc without a character (wine's terminal console)", VK_ESCAPE, 1, 0, 0, Char, 27},
    {"Esc without a scan code or character", VK_ESCAPE, 0, 0, 0, Char, 27},
    {"Backspace", VK_BACK, 14, 8, 0, Char, 8},
    {"Tab", VK_TAB, 15, L'\t', 0, Char, 9},
    {"Ctrl-A", 'A', 30, 1, Ctrl, Char, 1},
    {"Ctrl-C", 'C', 46, 3, Ctrl, Char, 3},
    {"Ctrl-Z", 'Z', 44, 26, Ctrl, Char, 26},
    {"e acute", 0xDE, 40, L'\u00E9', 0, Char, 130},
    {"box line typed", 0, 0, L'\u2550', 0, Char, 205},
    {"no PC glyph", 0, 0, L'\u20AC', 0, None, 0},
    {"half of a surrogate pair", 0, 0, 0xD83D, 0, None, 0},
    {"keypad 7 with NumLock", VK_NUMPAD7, 71, L'7', NumLock, Char, '7'},
    {"keypad point with NumLock", VK_DECIMAL, 83, L'.', NumLock, Char, '.'},
    {"AltGr-Q as @ (German layout)", 'Q', 16, L'@', AltGr | Ctrl, Char, '@'},
    // Extended keys: 0 and the PC's scan code.
    {"F1", VK_F1, 59, 0, 0, Ext, 59},
    {"F10", VK_F10, 68, 0, 0, Ext, 68},
    {"F11", VK_F11, 87, 0, 0, Ext, 133},
    {"F12", VK_F12, 88, 0, 0, Ext, 134},
    {"Shift-F6", VK_F6, 64, 0, Shift, Ext, 89},
    {"Ctrl-F1", VK_F1, 59, 0, Ctrl, Ext, 94},
    {"Alt-F10", VK_F10, 68, 0, Alt, Ext, 113},
    {"grey Home", VK_HOME, 71, 0, Enhanced, Ext, 71},
    {"grey Up", VK_UP, 72, 0, Enhanced, Ext, 72},
    {"grey PgUp", VK_PRIOR, 73, 0, Enhanced, Ext, 73},
    {"grey Left", VK_LEFT, 75, 0, Enhanced, Ext, 75},
    {"grey Right", VK_RIGHT, 77, 0, Enhanced, Ext, 77},
    {"grey End", VK_END, 79, 0, Enhanced, Ext, 79},
    {"grey Down", VK_DOWN, 80, 0, Enhanced, Ext, 80},
    {"grey PgDn", VK_NEXT, 81, 0, Enhanced, Ext, 81},
    {"grey Ins", VK_INSERT, 82, 0, Enhanced, Ext, 82},
    {"grey Del", VK_DELETE, 83, 0, Enhanced, Ext, 83},
    {"keypad PgDn without NumLock", VK_NEXT, 81, 0, 0, Ext, 81},
    {"Shift-Down keeps its code", VK_DOWN, 80, 0, Shift | Enhanced, Ext, 80},
    {"Ctrl-Home", VK_HOME, 71, 0, Ctrl | Enhanced, Ext, 119},
    {"Ctrl-PgUp", VK_PRIOR, 73, 0, Ctrl | Enhanced, Ext, 132},
    {"Alt-Del", VK_DELETE, 83, 0, Alt | Enhanced, Ext, 163},
    {"Shift-Tab", VK_TAB, 15, L'\t', Shift, Ext, 15},
    {"Ctrl-2 as Ctrl-@", '2', 3, 0, Ctrl, Ext, 3},
    // Alt with the typewriter keys: by the physical key.
    {"Alt-A", 'A', 30, L'a', Alt, Ext, 30},
    {"Alt-X", 'X', 45, L'x', Alt, Ext, 45},
    {"Alt-1", '1', 2, L'1', Alt, Ext, 120},
    {"Alt-2", '2', 3, L'2', Alt, Ext, 121},
    {"Alt-0", '0', 11, L'0', Alt, Ext, 129},
    {"Alt-=", VK_OEM_PLUS, 13, L'=', Alt, Ext, 131},
    {"Alt-Enter", VK_RETURN, 28, L'\r', Alt, Ext, 28},
    {"Alt-A on a French layout (the key where Q is)", 'A', 16, L'a', Alt, Ext, 16},
    {"Ctrl-Alt-Q without a character", 'Q', 16, 0, Ctrl | Alt, Ext, 16},
    // A console that gives no scan code (keys put in by a program).
    {"F1 without a scan code", VK_F1, 0, 0, 0, Ext, 59},
    {"Shift-F6 without a scan code", VK_F6, 0, 0, Shift, Ext, 89},
    {"PgDn without a scan code", VK_NEXT, 0, 0, 0, Ext, 81},
    {"Alt-2 without a scan code", '2', 0, L'2', Alt, Ext, 121},
    {"Alt-Q without a scan code", 'Q', 0, L'q', Alt, Ext, 16},
    // Nothing.
    {"a released", 'A', 30, L'a', 0, None, 0, FALSE},
    {"Shift alone", VK_SHIFT, 42, 0, Shift, None, 0},
    {"Ctrl alone", VK_CONTROL, 29, 0, Ctrl, None, 0},
    {"Alt alone", VK_MENU, 56, 0, Alt, None, 0},
    {"Caps Lock", VK_CAPITAL, 58, 0, 0, None, 0},
    {"Ctrl-Break (the control handler's)", VK_CANCEL, 70, 3, Ctrl | Enhanced, None, 0},
    {"Alt and keypad 6 (a character being made)", VK_RIGHT, 77, 0, Alt, None, 0},
    {"Alt and keypad 4 with NumLock", VK_NUMPAD4, 75, 0, Alt | NumLock, None, 0},
    {"Alt-keypad character at Alt's release", VK_MENU, 56, L'\u00FC', 0, Char, 129, FALSE},
    {"keypad 5 without NumLock", VK_CLEAR, 76, 0, 0, None, 0},
    {"Windows key", VK_LWIN, 91, 0, Enhanced, None, 0},
};

// EXPECT rather than ASSERT lets the remaining rows run after a failure, and What names the row
// that failed. The kinds are compared as int so that a failure prints readable numbers.
TEST(ConsoleKeys, EventsBecomePcKeyCodes) {
  for (const KeyCase& c : KeyCases) {
    DecodedKey key = KeyFromConsoleEvent(Event(c));
    EXPECT_EQ(static_cast<int>(key.Kind), static_cast<int>(c.Kind)) << c.What;
    if (c.Kind != None) {
      EXPECT_EQ(key.Code, c.Code) << c.What;
    }
  }
}

// Buttons and Flags go unchanged into dwButtonState and dwEventFlags; a Flags of 0 means a button
// was pressed or released. Expected is a set of Mouse bits, so several buttons held together are
// joined with |.
struct MouseCase {
  const char* What;
  DWORD Buttons;
  DWORD Flags;
  uint16_t Expected;
};

// For a wheel event the high word of dwButtonState is the signed turn: 0xFF88 is -120 and 0x0078
// is 120. The low word, which holds the buttons, is 0 in both rows, so the turn must not show up
// as buttons held.
const MouseCase MouseCases[] = {
    {"left press", FROM_LEFT_1ST_BUTTON_PRESSED, 0, MouseLeft},
    {"right press", RIGHTMOST_BUTTON_PRESSED, 0, MouseRight},
    {"middle press", FROM_LEFT_2ND_BUTTON_PRESSED, 0, MouseMiddle},
    {"left and right", FROM_LEFT_1ST_BUTTON_PRESSED | RIGHTMOST_BUTTON_PRESSED, 0, MouseLeft | MouseRight},
    {"double click", FROM_LEFT_1ST_BUTTON_PRESSED, DOUBLE_CLICK, MouseLeft},
    {"moved with the button held", FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED, MouseLeft},
    {"release", 0, 0, 0},
    {"moved", 0, MOUSE_MOVED, 0},
    {"wheel turned towards the user", 0xFF880000, MOUSE_WHEELED, 0},
    {"wheel turned away", 0x00780000, MOUSE_WHEELED, 0},
};

// The console counts cells from 0 and the decoded key from 1, so {9, 4} must come back as column
// 10, row 5. Kind and place are checked for each row, so a release, a plain move and a wheel turn
// must still arrive as mouse events with no buttons.
TEST(ConsoleKeys, MouseEventsGiveTheButtonsHeldAndThePlace) {
  for (const MouseCase& c : MouseCases) {
    MOUSE_EVENT_RECORD event = {};
    event.dwMousePosition = {9, 4};
    event.dwButtonState = c.Buttons;
    event.dwEventFlags = c.Flags;
    DecodedKey key = MouseFromConsoleEvent(event);
    EXPECT_EQ(static_cast<int>(key.Kind), static_cast<int>(KeyKind::Mouse)) << c.What;
    EXPECT_EQ(key.Buttons, c.Expected) << c.What;
    EXPECT_EQ(key.Column, 10) << c.What;
    EXPECT_EQ(key.Row, 5) << c.What;
  }
}

}  // namespace
