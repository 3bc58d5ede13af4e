// Run-wide state that the run sequence fills and the other subsystems read.
// All of it is static and lives for the whole run.
#pragma once

#include <cstdint>

#include "engine/age.h"
#include "platform/text.h"

// The current directory of the current drive at start, with drive letter,
// colon and backslash; restored at the end of every run.
extern PathText StartDirectory;
// The directory handed to the walk for the current drive.
extern PathText WalkRoot;
// All parameters joined and upper-cased.
extern Text<CommandCapacity> CommandText;
// The drive being processed, letter and colon; empty means the start drive.
extern DriveSpecText CurrentDrive;
// The date at start; the age rule and the log summary read it.
extern CalendarDate TodayDate;
// The full path of the program file, and the drive number of its first
// character (code minus "A", no test).
extern PathText ProgramPath;
extern uint8_t HomeDrive;
// The drive loop continues while set.
extern bool MoreDrives;

// Screen anchors: the row at which the header box began, and the position
// below the header box (later the first framed row of the closed box).
struct ScreenPosition {
  uint8_t Column;
  uint8_t Row;
};
extern uint8_t StartRow;
extern ScreenPosition PanelOrigin;
