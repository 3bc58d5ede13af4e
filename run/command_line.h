// The command line: all parameters joined into one upper-cased CommandText,
// in which every switch is found by a plain substring search.
//
// Order of use: BuildCommandText and ApplyCommandSwitches when there is at
// least one parameter (before the header box), ApplyDaysSwitch after the
// header box in every run, NextDrive after each drive's walk.
#pragma once

// Appends every parameter to CommandText without separators and upper-cases
// it. Beyond the text's capacity characters are dropped.
void BuildCommandText();
// "/P:" (opens the log), the first drive, the switches on, then the "-"
// forms off (so a "-" form always wins).
void ApplyCommandSwitches();
// "/D:" with one or two digits sets DaysOld; three or more end the run with
// 106 (a malformed number).
void ApplyDaysSwitch();
// Takes the next drive letter in front of the drive colon (the first colon
// that is neither the colon of "/D:" nor at or behind "/P:"), right to left;
// sets MoreDrives when one follows.
void NextDrive();
