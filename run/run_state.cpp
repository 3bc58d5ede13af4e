/*
 * Defines the static storage behind the run's directory, command and drive texts.
 */
#include "run/run_state.h"

PathText StartDirectory;
PathText WalkRoot;
Text<CommandCapacity> CommandText;
DriveSpecText CurrentDrive;
