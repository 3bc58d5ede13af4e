// The delete confirmation prompt of the walk, with the Question switch on.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/age.h"

// Shows the entry's name, date and size below the status line, asks
// "DELETE (Y/N, F3 to view file contents) ?" and waits for one key; F3 (or
// "=") shows the file in the viewer and comes back to the same prompt.
// Returns true for Y, y and the extended keys with the same second code
// (Shift-F6, Alt-2). Ctrl-C is a user break: the run ends through the exit
// handler with code 255. On return the prompt's rows are blank and the cursor is on the status
// line again, in foreground 7.
bool ConfirmDelete(std::string_view name, CalendarDate date, uint64_t size);
