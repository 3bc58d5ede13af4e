// The Windows console's key and mouse events as PC key codes.
#include "platform/codepage.h"
#include "platform/windows/console.h"

namespace {

// Shift keys and locks alone give no key.
bool IsShiftKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_CANCEL:  // Ctrl-Break: the control handler's
      return true;
    default:
      return false;
  }
}

// The extended key of an event that typed no character: by the physical
// key's scan code, the PC's own numbering (the grey cursor keys share
// theirs with the keypad's); by the virtual key where a console gave no
// scan code.
PcKey NamedKey(WORD virtualKey, WORD scan) {
  if (scan >= 59 && scan <= 68) return static_cast<PcKey>(static_cast<int>(PcKey::F1) + (scan - 59));
  switch (scan) {
    case 87: return PcKey::F11;
    case 88: return PcKey::F12;
    case 71: return PcKey::Home;
    case 72: return PcKey::Up;
    case 73: return PcKey::PgUp;
    case 75: return PcKey::Left;
    case 77: return PcKey::Right;
    case 79: return PcKey::End;
    case 80: return PcKey::Down;
    case 81: return PcKey::PgDn;
    case 82: return PcKey::Ins;
    case 83: return PcKey::Del;
    default: break;
  }
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12)
    return static_cast<PcKey>(static_cast<int>(PcKey::F1) + (virtualKey - VK_F1));
  switch (virtualKey) {
    case VK_HOME: return PcKey::Home;
    case VK_UP: return PcKey::Up;
    case VK_PRIOR: return PcKey::PgUp;
    case VK_LEFT: return PcKey::Left;
    case VK_RIGHT: return PcKey::Right;
    case VK_END: return PcKey::End;
    case VK_DOWN: return PcKey::Down;
    case VK_NEXT: return PcKey::PgDn;
    case VK_INSERT: return PcKey::Ins;
    case VK_DELETE: return PcKey::Del;
    default: return PcKey::None;
  }
}

// Alt with a key of the typewriter block: the PC's code goes by the
// physical key (letters give their scan codes, the digit row 120 to 131),
// so that it is the same in every keyboard layout; by the character where a
// console gave no scan code.
uint8_t AltKeyCode(WORD scan, wchar_t character) {
  if (scan >= 2 && scan <= 13) return static_cast<uint8_t>(scan + 118);
  if ((scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50))
    return static_cast<uint8_t>(scan);
  switch (scan) {
    case 14: return 14;   // Backspace
    case 15: return 165;  // Tab
    case 28: return 28;   // Enter
    default: break;
  }
  return character > 0 && character < 0x80 ? PcAltCode(static_cast<uint8_t>(character)) : 0;
}

// A typed character as its code-page-437 code; false when the PC has none
// (a surrogate of a character beyond the PC's, too).
bool CharacterCode(wchar_t character, uint8_t& code) {
  if (character >= 0xD800 && character <= 0xDFFF) return false;
  return UnicodeToCp437(static_cast<char32_t>(character), code);
}

}  // namespace

DecodedKey KeyFromConsoleEvent(const KEY_EVENT_RECORD& event) {
  DecodedKey key;
  wchar_t character = event.uChar.UnicodeChar;
  WORD virtualKey = event.wVirtualKeyCode;
  if (!event.bKeyDown) {
    // A character typed as Alt and keypad digits comes with Alt's release.
    uint8_t code = 0;
    if (virtualKey == VK_MENU && character != 0 && CharacterCode(character, code)) SetCharacter(key, code);
    return key;
  }
  if (IsShiftKey(virtualKey)) return key;
  DWORD held = event.dwControlKeyState;
  bool ctrl = (held & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  bool alt = (held & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool shift = (held & SHIFT_PRESSED) != 0;
  // AltGr is Ctrl and Alt together; with a character it types that character.
  bool altGraph = ctrl && alt && character >= 0x20;
  uint8_t modifiers = static_cast<uint8_t>((shift ? KeyShift : 0) | (ctrl ? KeyCtrl : 0) | (alt ? KeyAlt : 0));
  WORD scan = event.wVirtualScanCode;

  // Esc is Esc whatever character the event carries: wine's terminal
  // console gives it with none.
  if (virtualKey == VK_ESCAPE && !(alt && !altGraph)) {
    SetCharacter(key, 27);
    return key;
  }
  if (character == 0) {
    // Alt and the keypad's digits make a character, given at Alt's release;
    // the digits themselves are no keys.
    bool keypad = (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) ||
                  ((held & ENHANCED_KEY) == 0 && scan >= 71 && scan <= 83 && scan != 74 && scan != 78);
    if (alt && !ctrl && keypad) return key;
    if (PcKey named = NamedKey(virtualKey, scan); named != PcKey::None) {
      SetExtended(key, PcScanCode(named, modifiers));
    } else if (alt) {
      SetExtended(key, AltKeyCode(scan, 0));
    } else if (ctrl && (virtualKey == '2' || scan == 3)) {
      SetExtended(key, 3);  // Ctrl-@, as the PC gives it
    }
    return key;
  }
  if (alt && !altGraph) {
    SetExtended(key, AltKeyCode(scan, character));
    return key;
  }
  if (character == L'\t' && shift && !ctrl) {
    SetExtended(key, 15);  // Shift-Tab
    return key;
  }
  uint8_t code = 0;
  if (CharacterCode(character, code)) SetCharacter(key, code);
  return key;
}

DecodedKey MouseFromConsoleEvent(const MOUSE_EVENT_RECORD& event) {
  DecodedKey key;
  key.Kind = KeyKind::Mouse;
  key.Column = static_cast<uint16_t>(event.dwMousePosition.X < 0 ? 0 : event.dwMousePosition.X + 1);
  key.Row = static_cast<uint16_t>(event.dwMousePosition.Y < 0 ? 0 : event.dwMousePosition.Y + 1);
  // The console's first, second and rightmost buttons are the PC's left,
  // middle and right; a wheel's turn carries its distance in the high word.
  if ((event.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0) return key;
  DWORD buttons = event.dwButtonState;
  if (buttons & FROM_LEFT_1ST_BUTTON_PRESSED) key.Buttons |= MouseLeft;
  if (buttons & RIGHTMOST_BUTTON_PRESSED) key.Buttons |= MouseRight;
  if (buttons & FROM_LEFT_2ND_BUTTON_PRESSED) key.Buttons |= MouseMiddle;
  return key;
}
