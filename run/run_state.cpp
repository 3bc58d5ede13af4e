#include "run/run_state.h"

PathText StartDirectory;
PathText WalkRoot;
Text<CommandCapacity> CommandText;
DriveSpecText CurrentDrive;
CalendarDate TodayDate;
PathText ProgramPath;
uint8_t HomeDrive;
bool MoreDrives;
uint8_t StartRow;
ScreenPosition PanelOrigin;
