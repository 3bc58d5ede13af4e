// The Windows console's input records as PC key codes and mouse reports.
// Not for the program.
//
// A console gives each key as an event: its virtual key, the scan code of
// the physical key, the character it typed (UTF-16) and the shift keys
// held. The PC gives a character as its code-page-437 code and an extended
// key as 0 and its scan code; these decoders make the one from the other,
// with nothing but the event to go on.
#pragma once

#include <windows.h>

#include "platform/keys.h"

// The key of a key event: a character (Enter 13, Esc 27, Backspace 8, Tab 9,
// Ctrl-A to Ctrl-Z 1 to 26, Ctrl-C 3), an extended key (0 and the scan
// code: F1 to F10 59 to 68, the cursor keys 71 to 83, Shift-F6 89, Alt-2
// 121 ...), or Nothing: a release, a shift key alone, Ctrl-Break (a user
// break, which the console's control handler takes), a character the PC has
// no code for. `RepeatCount` is not looked at: the caller takes the key that
// many times.
DecodedKey KeyFromConsoleEvent(const KEY_EVENT_RECORD& event);
// The mouse report of a mouse event: the buttons held down (bit 0 left,
// bit 1 right, bit 2 middle) at the 1-based column and row of the screen
// buffer. A wheel turn holds no button.
DecodedKey MouseFromConsoleEvent(const MOUSE_EVENT_RECORD& event);
