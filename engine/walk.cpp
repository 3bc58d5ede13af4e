#include "engine/walk.h"

#include <bit>
#include <cstdint>

#include "engine/age.h"
#include "engine/counters.h"
#include "engine/decision.h"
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
// the walk holds one path however deep it goes. Written by WalkDrive, and
// by each level through the reference it is handed.
PathText WalkPath;

// One copy of the per-entry work serves every level: no deeper level starts
// while an entry is being decided. The entry's name is looked at by its end
// first (EntryEnd), and prepared in full (EntryName) only when a filespec
// may take it; EntryNamePrepared says whether it is. Written by
// HandleFileEntry and NextMatchingFilespec.
NameEnd EntryEnd;
PreparedName EntryName;
bool EntryNamePrepared = false;

// How a delete of the walk came out.
enum class DeleteResult {
  Deleted,           // deleted (by a preview: listed only)
  Kept,              // refused by the host and kept: the run goes on (--keep-going)
  EntryGone,         // gone, or another file under its name now: left alone
  DirectoryOutside,  // the directory being walked has left its drive
};

// The status line is written for every entry of the file branch. When neither
// the directory nor anything on the screen has changed since it was last
// written, writing it again would leave the screen exactly as it is, so it is
// skipped. The two marks are written by WriteStatusLine; the number of the
// directory being walked (DirectoryCounter) by WalkDirectory.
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

// Handles one subdirectory entry. False when the directory being walked was
// found to have left its drive, so that nothing more is done in it.
bool HandleSubdirectory(PathText& path, std::string_view name) {
  std::size_t parentLength = path.Length;
  // The path of the subdirectory, its backslash and the search pattern must
  // fit; a directory whose path would not is skipped as a refused one is,
  // never walked under a cut path.
  if (!DirectoryPathFits(path.Length + name.size()) || !AppendText(path, name)) {
    ShowAccessDenied(path);
    return true;
  }
  uint16_t status = ChangeDirectory(path);
  if (status == DosInvalidPassword) {
    TruncateText(path, parentLength);
    ShowAccessDenied(path);
    return true;
  }
  if (status == DosFileNotFound || status == DosPathNotFound) {
    // Removed (or replaced by something that is no directory of this drive)
    // since the directory was read: skipped, neither walked nor counted.
    TruncateText(path, parentLength);
    return true;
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
    bool parentInPlace = CurrentDirectoryInPlace();
    ShowAccessDenied(path);
    return parentInPlace;
  }
  WalkEnd end = WalkDirectory(path);
  TruncateText(path, parentLength);
  LogBackTo(path);
  CheckPath(ChangeDirectory(".."), path);
  // Back in the parent: its walk goes on when it is still in place.
  return end == WalkEnd::AllEntries || CurrentDirectoryInPlace();
}

CalendarDate EntryDate(SearchRecord& entry) {
  DateTime stamp;
  UnpackTime(EntryTime(entry), stamp);
  return CalendarDate{stamp.Year, stamp.Month, stamp.Day};
}

// Deletes the entry, which lies in the directory being walked, exactly as
// the search returned it; a preview deletes nothing. Either way the list of
// deleted files gets it. An entry that is gone or stands for another file
// now is skipped; a failing delete ends the run, unless the host refused it
// and the run keeps such files and goes on.
DeleteResult DeleteEntry(PathText& path, SearchRecord& entry, uint16_t& refusal) {
  // No attributes are cleared first: removing a file on this host does not
  // depend on its permission bits, and a delete that fails must leave the
  // file exactly as it was.
  uint16_t status = PreviewOnly() ? 0 : DeleteFoundFile(entry);
  if (status == DosFileNotFound) return DeleteResult::EntryGone;
  if (status == DosPathNotFound) return DeleteResult::DirectoryOutside;
  // The walk deletes only a file whose full path fits.
  std::size_t parentLength = path.Length;
  AppendText(path, entry.Name);
  if (status == 0) {
    status = ListDeletedFile(path);
    if (status == 0) LogRemembersDelete(path);
  } else if (KeepsRefusedFile(status)) {
    NoteFileKept(status, path);
    TruncateText(path, parentLength);
    refusal = status;
    return DeleteResult::Kept;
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

// The first filespec in use from `from` on that matches the entry's name,
// whose end is in EntryEnd; ExpandedSpecsInUse when none does.
int NextMatchingFilespec(std::string_view name, int from) {
  // Most names are taken by none, and most of those are told by the first
  // byte of their extension.
  uint32_t left = CandidateFilespecs(ExpandedCandidates, EntryEnd) & (~0u << from);
  for (; left != 0; left &= left - 1) {
    int i = std::countr_zero(left);
    if (!MayMatch(EntryEnd, ExpandedSpecs[i])) continue;
    if (!EntryNamePrepared) {
      PrepareName(name, EntryName);
      EntryNamePrepared = true;
    }
    if (MatchPrepared(EntryName, ExpandedSpecs[i])) return i;
  }
  return ExpandedSpecsInUse;
}

// The host's facts of the entry, read now (the search reads them on the
// first question).
// Without a prompt nothing but the rules comes between this look and the
// delete, so the look is the delete's last one.
void ReadHostFacts(SearchRecord& entry, EntryFacts& facts, bool prompted) {
  facts.FactsRead = prompted ? EntryFactsRead(entry) : EntryFactsReadForDelete(entry);
  if (!facts.FactsRead) return;
  facts.Attributes = EntryAttributes(entry);
  facts.Size = EntrySize(entry);
  facts.Date = EntryDate(entry);
  facts.Protected = EntryIsProtected(entry);
}

// Handles one entry of the file branch: decides by the rules, then asks,
// deletes, counts and logs as the decision says. False when the directory
// was found to have left its drive, so that nothing more is done in it.
bool HandleFileEntry(PathText& path, SearchRecord& entry, uint64_t directory) {
  const ParameterValues& p = InitialParameters.Values;
  std::string_view name = entry.Name;
  bool dotEntry = IsDotEntry(name);

  if (!dotEntry && LogEnabled) LogFileStart(name, EntrySize(entry));
  ++RunCounters.FileCount;
  WriteStatusLine(path, directory);

  EntryFacts facts{};
  facts.Name = name;
  // A file whose full path would not fit a path is never deleted: nothing
  // could name it.
  facts.Nameable = !dotEntry && name.size() <= PathCapacity - path.Length;
  facts.Directory = EntryIsDirectory(entry);
  int filespec = ExpandedSpecsInUse;
  if (facts.Nameable && ExpandedSpecsInUse > 0) {
    FindNameEnd(name, EntryEnd);
    EntryNamePrepared = false;
    if (CandidateFilespecs(ExpandedCandidates, EntryEnd) != 0) filespec = NextMatchingFilespec(name, 0);
  }
  facts.MatchesFilespec = filespec < ExpandedSpecsInUse;
  // Facts are read only where a rule could take the entry: for most
  // entries of a walk the host is never asked, and nothing is decided, since
  // without the facts no rule takes the entry.
  EntryDecision decision{false, false, false};
  if (NeedsEntryFacts(facts, p)) {
    ReadHostFacts(entry, facts, p.Question);
    decision = DecideEntry(facts, p, TodayDate, LogFileName.view());
  }

  bool inPlace = true;
  bool zeroLength = decision.ZeroLength;
  if (decision.ByFilespec) {
    // Offered once for each matching filespec until the user confirms.
    while (decision.Ask && filespec < ExpandedSpecsInUse && !ConfirmDelete(name, facts.Date, facts.Size))
      filespec = NextMatchingFilespec(name, filespec + 1);
    if (filespec < ExpandedSpecsInUse) {
      uint16_t refusal = 0;
      DeleteResult result = DeleteEntry(path, entry, refusal);
      if (result == DeleteResult::Deleted) {
        RunCounters.BytesFreed = AddSaturating(RunCounters.BytesFreed, facts.Size);
        ++RunCounters.DeletedCount;
        LogFileDeleted();
      } else if (result == DeleteResult::Kept) {
        LogFileNotDeleted(refusal);
      }
      // Deleted, kept, gone, or another file under its name now: no other
      // rule takes it (the zero-length rule's delete would be refused too).
      zeroLength = false;
      inPlace = result != DeleteResult::DirectoryOutside;
    }
  }
  if (zeroLength) {
    uint16_t refusal = 0;
    DeleteResult result = DeleteEntry(path, entry, refusal);
    if (result == DeleteResult::Deleted) {
      ++RunCounters.NulDeletedCount;
      LogNulFileDeleted();
    } else if (result == DeleteResult::Kept) {
      LogFileNotDeleted(refusal);
    }
    inPlace = result != DeleteResult::DirectoryOutside;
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

WalkEnd WalkDirectory(PathText& path) {
  // The level above left room for the backslash and the search pattern.
  if (path.Length == 0 || path.Chars[path.Length - 1] != '\\') AppendChar(path, '\\');
  std::size_t length = path.Length;
  uint64_t directory = ++DirectoryCounter;
  LogSubDir(path);

  SearchRecord entry;
  uint16_t status = AppendText(path, "*.*") ? FindFirst(path, AttrAnyEntry, entry) : DosPathNotFound;
  TruncateText(path, length);
  if (status == DosNoMoreFiles) {
    // An empty root: no entry to handle, nothing to count but the directory.
    ++RunCounters.SubDirCount;
    FlushLog();
    return WalkEnd::AllEntries;
  }
  CheckPath(status, path);

  bool inPlace = true;
  for (;;) {
    if (KeyPressed()) ReadKey();
    std::string_view name = entry.Name;
    if (EntryIsDirectory(entry) && !IsDotEntry(name)) {
      inPlace = HandleSubdirectory(path, name);
    } else if (!HandleFileEntry(path, entry, directory)) {
      inPlace = false;
      ShowAccessDenied(path);
    }
    if (!inPlace) {
      // This directory is no longer part of its drive: nothing more in it.
      FindClose(entry);
      break;
    }
    status = FindNext(entry);
    if (status == DosNoMoreFiles) break;
    if (status == DosFileNotFound || status == DosPathNotFound) break;  // removed while it was read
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
  return inPlace ? WalkEnd::AllEntries : WalkEnd::LeftItsDrive;
}
