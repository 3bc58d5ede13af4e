// The exit handler: SWEEPO's answer to every abnormal end of a run.
//
// Installed right after the console start-up and in force until an orderly
// ending removes it, it runs when a failed operation, a user break or Ctrl-C
// at the delete prompt ends the run: it reports the abort in the framed
// screen, puts back the window, the attribute and the start directory, waits
// for a calling program, and lets the process end with the exit code.
#pragma once

#include <cstdint>

#include "platform/process.h"

// The console attribute found at start, written back at every end. Written
// by the run sequence, once.
extern uint8_t StartAttribute;

// Makes ExitHandler the exit procedure, keeping the one in force before.
void InstallExitHandler();
// Puts the exit procedure in force before InstallExitHandler back; from then
// on ExitHandler no longer runs.
void RemoveExitHandler();
void ExitHandler(uint16_t exitCode, ErrorLocation where);
// Four upper-case hexadecimal digits at the cursor.
void WriteHexWord(uint16_t value);
