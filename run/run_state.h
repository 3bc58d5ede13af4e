// The state of the run that only run control reads. All of it is static and
// lives for the whole run. (The state that other subsystems read lives with
// them: TodayDate in engine/age.h, ProgramPath and HomeDrive in
// params/store.h, StartRow and PanelOrigin in screens/header_box.h.)
#pragma once

#include "platform/text.h"

// The current directory of the current drive at start, with drive letter,
// colon and backslash; restored at the end of every run. Written by the run
// sequence.
extern PathText StartDirectory;
// The directory handed to the walk for the current drive. Written by the run
// sequence.
extern PathText WalkRoot;
// All parameters joined and upper-cased. Written by the command line
// (run/command_line.cpp), which joins the parameters into it and takes the
// drive letters out of it, and once at start by the run sequence, which
// empties it and sets it to "?" when the program file has just been given
// its name (the run then ends at the information screen).
extern Text<CommandCapacity> CommandText;
// The drive being processed, letter and colon; empty means the start drive.
// Written by the run sequence (the first drive as the command line names it,
// the next ones as NextDrive gives them).
extern DriveSpecText CurrentDrive;
