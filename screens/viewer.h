// The file viewer of the delete prompt: a framed box in the middle of the
// screen showing the raw contents of a file in pages of 600 bytes, control
// characters as a diamond; PgDn (or "Q") shows the next page, Esc ends it.
// SaveScreen and RestoreScreen keep the screen under the box.
#pragma once

#include <string_view>

// Copies the 4000-byte screen, the cursor and the window rectangle into the
// one save area (a second save overwrites the first).
void SaveScreen();
// Copies them back; the window is put back without moving the cursor, then
// the cursor goes to its saved place.
void RestoreScreen();
// Shows the file `name`, opened relative to the current directory, until Esc.
// A file that cannot be opened, read or closed ends the run with its code.
void ViewFile(std::string_view name);
