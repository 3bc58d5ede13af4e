#include "engine/walk.h"

#include <cstdint>

#include "engine/age.h"
#include "engine/counters.h"
#include "engine/log.h"
#include "engine/matching.h"
#include "engine/prompt.h"
#include "screens/screen_text.h"
#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// The path of the directory being walked. Each level appends its
// subdirectory's name and cuts it off again when the subdirectory is done, so
// the walk holds one path however deep it goes.
PathText WalkPath;

// One copy of the per-entry work serves every level: no deeper level starts
// while an entry is being decided.
PreparedName EntryName;

// Set when the directory being walked was found to have left its drive (it,
// or a directory above it, was moved out of the tree meanwhile): its walk
// ends, and so does the walk of every level above it that is outside too.
// Written by WalkDirectory and HandleSubdirectory only.
bool LeftDrive = false;

// How a delete of the walk came out.
enum class DeleteResult { Deleted, Skipped, LeftDrive };

// The status line is written for every entry of the file branch. When neither
// the directory nor anything on the screen has changed since it was last
// written, writing it again would leave the screen exactly as it is, so it is
// skipped.
uint64_t StatusDirectory = 0;
uint64_t StatusChangeCount = ~uint64_t{0};
uint64_t DirectoryCounter = 0;

// Room the status line leaves for the path: the walk area is 77 columns wide,
// the line starts in column 3 with "Path: ", and it must end before the last
// column so that the cursor does not wrap to the next row.
constexpr std::size_t StatusPathColumns = 77 - 2 - 6 - 1;
// Room for the path in "Access denied to P." from column 4.
constexpr std::size_t DeniedPathColumns = 77 - 3 - 17 - 1 - 1;

// "." and "..": the only entries the walk neither matches, logs nor enters.
// (A name that merely begins with a dot is a hidden file or directory of the
// host and is treated as one.)
bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

void WriteStatusLine(std::string_view path, uint64_t directory) {
  if (directory == StatusDirectory && ScreenChangeCount() == StatusChangeCount) return;
  GotoXY(3, WhereY());
  WriteText("Path: ");
  WriteTextThatFits(path, StatusPathColumns);
  ClearToEndOfLine();
  StatusDirectory = directory;
  StatusChangeCount = ScreenChangeCount();
}

// A subdirectory that may not be entered: two message rows for three seconds,
// then the cursor back on the row it was on.
void ShowAccessDenied(std::string_view path) {
  GotoXY(4, WhereY() + 2);
  WriteChar(7);
  WriteText("Access denied to ");
  WriteTextThatFits(path, DeniedPathColumns);
  WriteText(".");
  WriteLineEnd();
  WriteText("      Wrong Password. Skipped.");
  Pause(3000);
  GotoXY(3, WhereY());
  ClearToEndOfLine();
  GotoXY(3, WhereY() - 1);
  ClearToEndOfLine();
  GotoXY(4, WhereY() - 2);
}

void HandleSubdirectory(PathText& path, std::string_view name) {
  std::size_t parentLength = path.Length;
  // The path of the subdirectory, its backslash and the search pattern must
  // fit; a directory whose path would not is skipped as a refused one is,
  // never walked under a cut path.
  if (!DirectoryPathFits(path.Length + name.size()) || !AppendText(path, name)) {
    ShowAccessDenied(path);
    return;
  }
  uint16_t status = ChangeDirectory(path);
  if (status == DosInvalidPassword) {
    TruncateText(path, parentLength);
    ShowAccessDenied(path);
    return;
  }
  if (status == 2 || status == 3) {
    // Removed (or replaced by something that is no directory of this drive)
    // since the directory was read: skipped, neither walked nor counted.
    TruncateText(path, parentLength);
    return;
  }
  if (status != 0) {
    NoteFailedPath(status, path);
    TruncateText(path, parentLength);
    RunError(status);
  }
  // Nothing is walked in a directory that is not inside its drive: it, or a
  // directory above it, was moved out of the tree meanwhile. It is refused as
  // a directory that may not be entered; when the directory being walked has
  // left too, its walk ends as well.
  if (!CurrentDirectoryInPlace()) {
    TruncateText(path, parentLength);
    CheckPath(ChangeDirectory(".."), path);
    if (!CurrentDirectoryInPlace()) LeftDrive = true;
    ShowAccessDenied(path);
    return;
  }
  WalkDirectory(path);
  TruncateText(path, parentLength);
  LogBackTo(path);
  CheckPath(ChangeDirectory(".."), path);
  // Back in the parent: its walk goes on when it is still in place.
  if (LeftDrive && CurrentDirectoryInPlace()) LeftDrive = false;
}

CalendarDate EntryDate(SearchRecord& entry) {
  DateTime stamp;
  UnpackTime(EntryTime(entry), stamp);
  return CalendarDate{stamp.Year, stamp.Month, stamp.Day};
}

// Deletes the entry, which lies in the directory being walked, exactly as
// the search returned it; a preview deletes nothing. Either way the list of
// deleted files gets it. An entry that is gone or stands for another file
// now is skipped; a failing delete ends the run.
DeleteResult DeleteEntry(PathText& path, SearchRecord& entry) {
  // No attributes are cleared first: removing a file on this host does not
  // depend on its permission bits, and a delete that fails must leave the
  // file exactly as it was.
  uint16_t status = PreviewOnly() ? 0 : DeleteFoundFile(entry);
  if (status == 2) return DeleteResult::Skipped;
  if (status == 3) return DeleteResult::LeftDrive;
  // The walk deletes only a file whose full path fits.
  std::size_t parentLength = path.Length;
  AppendText(path, entry.Name);
  if (status == 0) {
    status = ListDeletedFile(path);
  } else {
    NoteFailedPath(status, path);
  }
  TruncateText(path, parentLength);
  if (status != 0) RunError(status);
  return DeleteResult::Deleted;
}

// The sum never wraps: it stops at the largest value it can hold.
int64_t AddSaturating(int64_t sum, uint64_t size) {
  constexpr int64_t Largest = INT64_MAX;
  if (size > static_cast<uint64_t>(Largest - sum)) return Largest;
  return sum + static_cast<int64_t>(size);
}

bool SameAsLogFileName(std::string_view name) {
  return LogFileName.Length != 0 && EqualIgnoringAsciiCase(name, LogFileName);
}

// Handles one entry of the file branch. False when the directory was found
// to have left its drive, so that nothing more is done in it.
bool HandleFileEntry(PathText& path, SearchRecord& entry, uint64_t directory) {
  const ParameterValues& p = InitialParameters.Values;
  std::string_view name = entry.Name;
  bool dotEntry = IsDotEntry(name);
  bool deleteIt = false;
  bool skipped = false;
  bool inPlace = true;

  if (!dotEntry && LogEnabled) LogFileStart(name, EntrySize(entry));
  ++RunCounters.FileCount;
  WriteStatusLine(path, directory);

  // A file whose full path would not fit a path is never deleted: nothing
  // could name it.
  bool nameable = !dotEntry && name.size() <= PathCapacity - path.Length;

  if (nameable && ExpandedSpecsInUse > 0) {
    PrepareName(name, EntryName);
    for (int i = 0; i < ExpandedSpecsInUse && !deleteIt && !skipped && inPlace; ++i) {
      if (!MatchPrepared(EntryName, ExpandedSpecs[i])) continue;
      // No facts, no rule passes: an entry gone since the directory was read
      // would read as "not read-only, dated 1980". Without a prompt nothing
      // but the rules comes between this look and the delete.
      if (!(p.Question ? EntryFactsRead(entry) : EntryFactsReadForDelete(entry))) break;
      CalendarDate date = EntryDate(entry);
      uint8_t attributes = EntryAttributes(entry);
      deleteIt = true;
      if (!p.Hidden && (attributes & AttrHidden)) deleteIt = false;
      if (!p.ReadOnly && (attributes & AttrReadOnly)) deleteIt = false;
      if (static_cast<int>(p.DaysOld) > static_cast<int>(AgeInDays(TodayDate, date))) deleteIt = false;
      // The open log and the program's own file are never offered.
      if (deleteIt && EntryIsProtected(entry)) deleteIt = false;
      if (p.Question && deleteIt && !ConfirmDelete(name, date, EntrySize(entry))) deleteIt = false;
      if (deleteIt) {
        uint64_t size = EntrySize(entry);
        DeleteResult result = DeleteEntry(path, entry);
        if (result == DeleteResult::Deleted) {
          RunCounters.BytesFreed = AddSaturating(RunCounters.BytesFreed, size);
          ++RunCounters.DeletedCount;
          LogFileDeleted();
        } else {
          // Gone, or another file under its name now: not deleted, and no
          // other rule takes it either.
          deleteIt = false;
          skipped = result == DeleteResult::Skipped;
          inPlace = result != DeleteResult::LeftDrive;
        }
      }
    }
  }

  // Zero-length rule: only for regular files (a FIFO, socket or device has
  // no length of its own and is left alone), never the open log file nor any
  // file named like it.
  if (nameable && !deleteIt && !skipped && inPlace && p.NulFiles && !EntryIsDirectory(entry) &&
      EntryFactsReadForDelete(entry)) {
    uint8_t attributes = EntryAttributes(entry);
    if ((attributes & AttrSystem) == 0 && EntrySize(entry) == 0 && !SameAsLogFileName(name) &&
        !EntryIsProtected(entry)) {
      DeleteResult result = DeleteEntry(path, entry);
      if (result == DeleteResult::Deleted) {
        ++RunCounters.NulDeletedCount;
        LogNulFileDeleted();
      }
      inPlace = result != DeleteResult::LeftDrive;
    }
  }

  if (!dotEntry) LogFileEnd();
  return inPlace;
}

}  // namespace

void WalkDrive(std::string_view root) {
  uint16_t status = ChangeDirectory(root);
  // A later drive letter of the command line that names no drive is skipped.
  if (status == DosInvalidDrive) return;
  CheckPath(status, root);
  NoteDriveWalked(CurrentDriveNumber());
  SetText(WalkPath, root);
  WalkDirectory(WalkPath);
}

void WalkDirectory(PathText& path) {
  // The level above left room for the backslash and the search pattern.
  if (path.Length == 0 || path.Chars[path.Length - 1] != '\\') AppendChar(path, '\\');
  std::size_t length = path.Length;
  uint64_t directory = ++DirectoryCounter;
  LogSubDir(path);

  SearchRecord entry;
  uint16_t status = AppendText(path, "*.*") ? FindFirst(path, AttrAnyEntry, entry) : 3;
  TruncateText(path, length);
  if (status == DosNoMoreFiles) {
    // An empty root: no entry to handle, nothing to count but the directory.
    ++RunCounters.SubDirCount;
    FlushLog();
    return;
  }
  CheckPath(status, path);

  for (;;) {
    if (KeyPressed()) ReadKey();
    std::string_view name = entry.Name;
    if (EntryIsDirectory(entry) && !IsDotEntry(name)) {
      HandleSubdirectory(path, name);
    } else if (!HandleFileEntry(path, entry, directory)) {
      LeftDrive = true;
      ShowAccessDenied(path);
    }
    if (LeftDrive) {
      // This directory is no longer part of its drive: nothing more in it.
      FindClose(entry);
      break;
    }
    status = FindNext(entry);
    if (status == DosNoMoreFiles) break;
    if (status == 2 || status == 3) break;  // removed while it was read
    if (status != 0) {
      FindClose(entry);
      NoteFailedPath(status, path);
      RunError(status);
    }
  }
  --RunCounters.FileCount;
  ++RunCounters.SubDirCount;
  // The log and the list are on the disk at the end of every directory, so
  // that a failed write ends the run now and a run killed loses at most one
  // directory.
  FlushLog();
  Check(FlushDeletedList());
}
