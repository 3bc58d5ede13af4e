// Whether the terminal library can drive the terminal that TERM names: it
// needs a description of the terminal, and the terminal must be able to put
// the cursor anywhere. The check only reads the description; nothing is
// written to the terminal.
//
// The library's terminfo header defines a macro for every capability name
// (lines, columns, bell ...), so it is included here only, after every
// other header.
#include <curses.h>

#include "platform/console_backend.h"

// Last: its macros would rewrite the names in the headers above.
#include <term.h>

TerminalFitness CheckTerminalType() {
  int status = 0;
  if (setupterm(nullptr, 1, &status) != OK) {
    // 1: a hard-copy terminal; 0: no description of this type (or a
    // generic one); -1: no descriptions at all.
    if (status == 1) return TerminalFitness::NoCursorAddressing;
    return status == -1 ? TerminalFitness::NoDescriptions : TerminalFitness::Unknown;
  }
  char capability[] = "cup";
  const char* address = tigetstr(capability);
  bool addressing = address != nullptr && address != reinterpret_cast<char*>(-1) && *address != '\0';
  del_curterm(cur_term);
  return addressing ? TerminalFitness::Usable : TerminalFitness::NoCursorAddressing;
}
