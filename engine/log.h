// The log file of the walk, written when "/P:" names one.
//
// OpenLog creates or empties it while the command line is read; the run
// sequence writes a header for each drive; the walk writes a line for each
// directory, each file entry and each return to a parent; the run sequence
// writes the summary block at the end and closes it. Every line ends with a
// carriage return and a line feed. Every operation does nothing while no log
// is open. A failing write ends the run with its code (101 for a full disk)
// when it happens: the walk writes the log out at the end of every
// directory. Names and paths are written as the host spells them, except
// that a character that would act on a terminal is written as "?".
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

// The log state, written by the operations below only: a log is open, its
// path as typed, and its name and extension (the zero-length rule never
// takes a file of this name).
extern bool LogEnabled;
extern PathText LogPath;
extern NameText LogFileName;
extern TextFile LogFile;

// Clears the log state: no log file, empty LogPath.
void ClearLogState();
// Creates or empties the log file at `path` and turns the log on, with
// LogFileName what follows the last backslash, slash or colon of it, kept
// whole. A failure ends the run. The open log is never deleted, whatever its
// name (the file services refuse it).
void OpenLog(std::string_view path);
// Writes out what the log holds so far; a failed write ends the run now.
void FlushLog();
// The file `path` (its full DOS path) was deleted and its line is being
// written: remembered until the log is written out, so that a run that ends
// on the log's failure still names it (on standard error).
void LogRemembersDelete(std::string_view path);
void CloseLog();

void LogDriveHeader(std::string_view drive);
void LogSubDir(std::string_view path);
void LogBackTo(std::string_view path);
void LogFileStart(std::string_view name, uint64_t size);
void LogFileDeleted();
void LogNulFileDeleted();
// A delete that the host refused with `status` (5, or 32 for a file in use),
// and the run kept the file and went on (--keep-going).
void LogFileNotDeleted(uint16_t status);
void LogFileEnd();
void WriteLogSummary();
