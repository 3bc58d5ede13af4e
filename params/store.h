// Writing the parameter block into the program file.
//
// StoreParameters finds the block in the program file by its content (the
// two zero bytes, the marker, and the 204 bytes as this run found them at
// start; exactly one such place, else the install fails and the file stays
// untouched), writes a complete new copy of the file with the edited block
// and renames it over the program file, and reports on the screen; then
// HomeDriveTest warns when the program file lies on a RAM disk, where the
// change would not last.
//
// The store goes where the run read from: into the user's defaults file
// when the run uses one; else into the program file when the user owns it
// and may write it; else into a new defaults file of the user's own. The
// result line names the file written.
#pragma once

#include <cstdint>

#include "platform/text.h"

// The program's own file as the host names it. Written by the process
// environment (run/environment.cpp), which also gives the file its proper
// name.
extern PathText ProgramPath;
// The drive whose root holds the program file (0 = A), or NoHomeDrive where
// no drive's root holds it; the RAM-disk warning names it. Written with
// ProgramPath.
extern uint8_t HomeDrive;
constexpr uint8_t NoHomeDrive = 0xFF;

void StoreParameters();
void HomeDriveTest();
