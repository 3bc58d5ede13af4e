// The command line: all parameters joined into one upper-cased CommandText,
// in which every switch is found by a plain substring search.
//
// Order of use: BuildCommandText and ApplyCommandSwitches when there is at
// least one parameter (before the header box), ApplyDaysSwitch after the
// header box in every run, NextDrive after each drive's walk.
#pragma once

// Appends every parameter to CommandText without separators and upper-cases
// it; the log path behind "/P:" keeps the case it was typed in. A command
// line longer than the text's capacity ends the run with 201.
void BuildCommandText();
// "/P:" (opens the log), the first drive, the switches on, then the "-"
// forms off (so a "-" form always wins). A log path longer than a path ends
// the run with 3 before any file is opened.
void ApplyCommandSwitches();
// "/D:" with one or two digits sets DaysOld; three or more end the run with
// 106 (a malformed number).
void ApplyDaysSwitch();

// The same rules without acting on them, each telling whether the command
// line was well formed: the text did not fit; the log path did not fit
// (LogPath, the drive and the switches are set, no log is opened); "/D:" had
// three or more digits.
bool JoinCommandText();
bool ReadCommandSwitches();
bool ReadDaysSwitch();
// Takes the next drive letter in front of the drive colon (the first colon
// that is neither the colon of "/D:" nor at or behind "/P:"), right to left;
// sets MoreDrives when one follows.
void NextDrive();
