// The run's own folder of a drive and the checked move through it. Not for
// the program.
//
// In a directory that another user may change, the look at a file and its
// unlink are two calls, and a program of that user can exchange another
// file into the name between them. There the delete moves the file instead,
// with a rename that replaces nothing, from the walk's directory handle into
// a folder of the run's own on the same file system (mode 0700: nobody else
// can name an entry in it), compares it there with the facts that passed
// the rules, and only then unlinks it there. A file that is not the one
// checked goes back to its name.
//
// Each move goes to one name of the folder, its slot, and so replaces the
// file that the move before it checked there: that rename is the unlink of
// the file before. The last one is unlinked by FinishCheckedMoves, which the
// end of every directory's search calls, and so does every write of a text
// file (the log, the list) before its bytes go out: a line that calls a file
// deleted never reaches the disk before the file is gone. A run killed at any
// moment leaves at most one file in the folder, the one being moved or the
// one last checked.
//
// The folder is made at the first such delete of a drive (at the drive's
// root where the user may write there, else in that delete's directory),
// kept open by handle, never walked, and removed at the run's end. Its name,
// ".sweepo-run-PID-START", holds the process's id and start, so that a
// later run tells the folder of a dead run (killed during a move: it holds
// at most that one file) from one of a run still going; it names a dead
// run's folder and what it holds on standard error and leaves it alone.
#pragma once

#include <string_view>

#include "platform/posix/drives.h"

// True when a user other than the run's may change the directory open as
// `handle`: it belongs to another user, or its group or others may write it.
bool OthersMayChangeDirectory(int handle);

// Deletes `name` of `directory` by a checked move through the run's folder of
// `drive`; `checked` are the facts that passed the rules. Returns 0
// (deleted); ENOENT when the file was gone, or was not the one checked and
// went back; or the host's errno of the failure, the file left at its name
// (a folder of the run's own that cannot be made refuses the delete so). A
// file deleted may wait in the folder's slot until FinishCheckedMoves.
int DeleteByCheckedMove(int directory, const char* name, const HostFacts& checked, int drive);
// Unlinks the files deleted by checked moves that wait in the slots; one
// that cannot be unlinked is named on standard error and stays (its folder
// with it).
void FinishCheckedMoves();

// The first half of the same, for a move on into the trash where renames
// that replace nothing are missing: the file is moved into the run's folder
// and compared there. Returns 0 with `folder` and `staged` naming it in the
// folder (until the next call); ENOENT or a failure as above.
int MoveIntoRunFolder(int directory, const char* name, const HostFacts& checked, int drive, int& folder,
                      const char*& staged);
// Puts `staged` of the run's folder `folder` back to `name` of `directory`,
// replacing nothing: under a name of its own beside it where the name is
// taken, or left in the folder where neither can be done (false); both
// named on standard error.
bool PutBackFromRunFolder(int folder, const char* staged, int directory, const char* name);

// True when `name` has the form of a run's folder (only a directory of that
// name is one).
bool IsRunFolderName(std::string_view name);
// For the directory search, which never returns a run's folder: the
// directory `name` of `directory`, whose name has that form. The folder of a
// dead run of this user is named on standard error with what it holds;
// nothing in it is touched.
void NoteRunFolder(int directory, const char* name);

// Removes the run's folders, at the end of the process; one that is not
// empty (a file that could not be put back) stays and is named.
void RemoveRunFolders();
