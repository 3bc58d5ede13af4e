// The command line: all parameters joined into one upper-cased CommandText,
// in which every switch is found by a plain substring search.
//
// Order of use: BuildCommandText and ApplyCommandSwitches when there is at
// least one parameter (before the header box), ApplyDaysSwitch after the
// header box in every run, NextDrive after each drive's walk.
#pragma once

#include "platform/text.h"

// Appends every parameter to CommandText without separators and upper-cases
// it; the log path behind "/P:" keeps the case it was typed in. A command
// line longer than the text's capacity ends the run with 201.
void BuildCommandText();
// "/P:" (opens the log), the switches on, then the "-" forms off (so a "-"
// form always wins). Everything behind the first "/P:" is the log path and
// nothing else: no switch, drive letter, "?" or "/I" is read from it. A log
// path longer than a path ends the run with 3 before any file is opened.
void ApplyCommandSwitches();
// The first drive of the command line, letter and colon, taken in front of
// the drive colon (the first colon that is neither the colon of "/D:" nor at
// or behind "/P:"). False when there is no drive colon (the start drive is
// walked); an empty `drive` when the character in front of it is no letter.
bool FirstDrive(DriveSpecText& drive);
// True when CommandText in front of the log path holds `what` (the "?" of
// the information screen, the "/I" of the install dialog).
bool CommandHolds(std::string_view what);
// Drive letters in front of a colon behind the first drive group ("C: D:")
// are never walked: they are noted for the report after the final screen,
// with the one group that walks them all. Called before the drive loop.
void NoteDrivesBehindTheFirstColon();
// "/D:" with one or two digits sets DaysOld; three or more end the run with
// 106 (a malformed number).
void ApplyDaysSwitch();

// The same rules without acting on them, each telling whether the command
// line was well formed: the text did not fit; the log path did not fit
// (`logPath` and the switches are set, no log is opened); "/D:" had
// three or more digits.
bool JoinCommandText();
bool ReadLogPath(PathText& logPath);
bool ReadCommandSwitches(PathText& logPath);
// What the parameters name, read before anything is done with them: whether
// they name a first drive (`namesDrive`; `drive` as FirstDrive gives it)
// and the log path (empty: none). Nothing is applied and CommandText is left
// empty. False when the command line is not well formed (as JoinCommandText,
// ReadLogPath and DaysSwitchWellFormed tell); the run then ends on it later.
bool ReadNamedPlaces(bool& namesDrive, DriveSpecText& drive, PathText& logPath);
bool ReadDaysSwitch();
// The same test without setting DaysOld: false for three digits or more.
bool DaysSwitchWellFormed();
// After a drive's walk: takes its letter out of CommandText and gives the
// next one in front of the drive colon (right to left) as letter and colon.
// False when no further drive follows, which ends the drive loop.
bool NextDrive(DriveSpecText& drive);
