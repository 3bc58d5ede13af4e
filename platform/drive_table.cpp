// The drive table: the chains of kept directory handles and the resolution
// of DOS paths below a drive's root, over the host's directory handles and
// the few calls that open, close and test them (the host's drives file).
#include "platform/drive_table.h"

#include <cstring>

#include "platform/dos_paths.h"
#include "platform/files.h"
#include "platform/host_errors.h"

// Keeps for a drive a chain of open directory handles from its root down to its current directory,
// with the spelled path beside it in Below. A path is reduced to names in Components, the leading
// names that match kept levels are skipped, and the host opens only the others. A change of
// directory replaces the tail of the chain; resolving a path leaves the chain alone and gives out
// a kept handle or one the caller must release. The tables and scratch arrays are shared, so one
// call must finish before the next begins.
DriveRecord Drives[DriveCount];
int SelectedDrive = 3;
// Refilled by each split, so the names last only until the next one. They may point into a drive's
// Below, which therefore must not be rewritten while they are still needed.
std::string_view Components[2 * DirectoryDepthCapacity + 2];

namespace {

// Scratch of one change of directory: the handles and spelling of the levels
// still to be entered.
HostDirectory NewHandles[DirectoryDepthCapacity];
bool NewReadable[DirectoryDepthCapacity];
uint32_t NewNameStarts[DirectoryDepthCapacity];
uint32_t NewPathEnds[DirectoryDepthCapacity];
PathText NewBelow;

// Levels share one text: with Below "SRC\Old", level 2 has NameStart 4 and PathEnd 7, giving
// "Old".
std::string_view LevelName(const DriveRecord& drive, int level) {
  const DirectoryLevel& l = drive.Levels[level];
  return std::string_view(drive.Below.Chars + l.NameStart, l.PathEnd - l.NameStart);
}

void CloseLevel(DirectoryLevel& level) {
  // A lent handle is still in use by a search, so it is not closed here: the search slot takes it
  // over.
  if (level.LentTo >= 0) {
    ForgetHostDirectory(level.Handle);
    TakeOverSearchHandle(level.LentTo);
  } else if (level.Handle != NoDirectory) {
    CloseHostDirectory(level.Handle);
  }
  level.Handle = NoDirectory;
  level.LentTo = -1;
}

// Success also means that the drive is mapped, so callers index Drives with start.Drive - 1
// without testing again.
uint16_t ParseStart(std::string_view path, PathStart& start) {
  uint16_t status = SplitDrive(path, SelectedDrive, start);
  if (status != 0) return status;
  return DriveFor(start.Drive) == nullptr ? DosInvalidDrive : 0;
}

// The lexical names of the path from the root (see LexicalNames).
int LexicalComponents(const DriveRecord& drive, const PathStart& start, std::string_view& lastRaw) {
  return LexicalNames(std::string_view(drive.Below.Chars, drive.Levels[drive.Depth].PathEnd), start, Components,
                      static_cast<int>(std::size(Components)), lastRaw);
}

// How many leading names of the lexical path are the drive's kept levels
// (as the host compares names).
int CommonLevels(const DriveRecord& drive, int count) {
  // Level 0 is the root and has no name, so component k is compared with level k + 1. With SRC\Old
  // kept, the path SRC\New gives 1.
  int k = 0;
  while (k < count && k < drive.Depth && SameLevelName(Components[k], LevelName(drive, k + 1))) ++k;
  return k;
}

}  // namespace

DriveRecord* DriveFor(int driveNumber) {
  if (driveNumber < 1 || driveNumber > DriveCount) return nullptr;
  DriveRecord& drive = Drives[driveNumber - 1];
  return drive.Mapped ? &drive : nullptr;
}

// Takes over `handle` as the root level. An earlier chain must be closed first, because level 0 is
// overwritten without closing what it held.
void StartChain(DriveRecord& drive, HostDirectory handle, bool readable) {
  drive.Opened = true;
  drive.Depth = 0;
  drive.Below.Length = 0;
  drive.Levels[0] = DirectoryLevel{handle, -1, readable, false, 0, 0};
}

// Closes from the deepest level up and keeps level `depth` itself. Below is then cut to match:
// "SRC\Old" dropped to depth 1 becomes "SRC".
void DropLevels(DriveRecord& drive, int depth) {
  while (drive.Depth > depth) {
    CloseLevel(drive.Levels[drive.Depth]);
    --drive.Depth;
  }
  drive.Below.Length = drive.Levels[drive.Depth].PathEnd;
}

void CloseChain(DriveRecord& drive) {
  if (!drive.Opened) return;
  DropLevels(drive, 0);
  CloseLevel(drive.Levels[0]);
  drive.Opened = false;
}

// Runs of separators count as one, so no empty name is stored. The answer is -1 for a byte that
// cannot stand in a name or for too many levels.
int SplitHostNames(std::string_view below, char separator) {
  int count = 0;
  std::size_t i = 0;
  while (i < below.size()) {
    while (i < below.size() && below[i] == separator) ++i;
    std::size_t j = i;
    while (j < below.size() && below[j] != separator) {
      if (UnnameableByte(static_cast<unsigned char>(below[j]))) return -1;
      ++j;
    }
    if (j > i) {
      if (count >= DirectoryDepthCapacity) return -1;
      Components[count++] = below.substr(i, j - i);
    }
    i = j;
  }
  return count;
}

// Works in two stages: the new levels are opened into the scratch arrays, and the chain is changed
// only when all of them have succeeded. A failure leaves the current directory as it was.
uint16_t EnterComponents(DriveRecord& drive, int count, NameLookup lookup) {
  // This also bounds the scratch arrays, since at most `count` levels are opened.
  if (count >= DirectoryDepthCapacity) return 3;
  int common = CommonLevels(drive, count);
  SetText(NewBelow, std::string_view(drive.Below.Chars, drive.Levels[common].PathEnd));
  HostDirectory parent = drive.Levels[common].Handle;
  int opened = 0;
  uint16_t status = 0;
  for (int i = common; i < count; ++i) {
    bool target = i == count - 1;
    char spelling[NameCapacity + 1];
    std::string_view name;
    int error = 0;
    // Reading a directory may not be enough to work in it: the one entered
    // must be searchable too.
    HostDirectory handle = OpenLevel(drive, parent, Components[i], target ? LevelUse::ReadAndEnter : LevelUse::Read,
                                     lookup, spelling, name, error);
    // Noted before the second try below can replace the handle: a level opened for lookup only
    // must stay marked unreadable, so that it is never lent to a search.
    bool readable = handle != NoDirectory;
    if (handle == NoDirectory && AccessDenied(error) && !target) {
      // A directory that may be passed through but not read.
      handle = OpenLevel(drive, parent, Components[i], LevelUse::LookupOnly, lookup, spelling, name, error);
    }
    if (handle == NoDirectory) {
      status = DosErrorFor(error, HostOperation::EnterDirectory);
      break;
    }
    NewHandles[opened] = handle;
    NewReadable[opened] = readable;
    // Counted before the length test, so that the clean-up closes this handle too when the path
    // does not fit.
    ++opened;
    // The path with its drive letter, colon and backslash, and the search's
    // pattern behind it, must fit a path.
    std::size_t needed = name.size() + (NewBelow.Length > 0 ? 1 : 0);
    // For "Old" below "SRC" the sum is 3 + 3 + 4 = 10, the length of "C:\SRC\Old".
    if (!DirectoryPathFits(3 + NewBelow.Length + needed)) {
      status = 3;
      break;
    }
    if (NewBelow.Length > 0) AppendChar(NewBelow, '\\');
    NewNameStarts[opened - 1] = static_cast<uint32_t>(NewBelow.Length);
    AppendText(NewBelow, name);
    NewPathEnds[opened - 1] = static_cast<uint32_t>(NewBelow.Length);
    parent = handle;
  }
  if (status != 0) {
    // Only the handles opened by this call are closed; the shared levels still belong to the
    // chain.
    for (int i = 0; i < opened; ++i) CloseHostDirectory(NewHandles[i]);
    return status;
  }
  // Nothing can fail from here on. The old tail goes first, then the new levels are added behind
  // the shared ones.
  DropLevels(drive, common);
  SetText(drive.Below, NewBelow);
  for (int i = 0; i < opened; ++i) {
    DirectoryLevel& level = drive.Levels[++drive.Depth];
    level.Handle = NewHandles[i];
    level.LentTo = -1;
    level.Readable = NewReadable[i];
    // A fresh handle has not been read, which lets LendKeptHandle skip the rewind.
    level.AtStart = true;
    level.NameStart = NewNameStarts[i];
    level.PathEnd = NewPathEnds[i];
  }
  return 0;
}

// Expects the names already in Components and the drive opened. On failure the drive is left at
// its root and the selected drive does not change.
bool EnterStartDirectory(DriveRecord& drive, int count) {
  DropLevels(drive, 0);
  if (count < 0 || EnterComponents(drive, count, NameLookup::Exact) != 0) return false;
  SelectedDrive = DriveIndex(drive);
  return true;
}

uint16_t SelectLowestDrive() {
  for (DriveRecord& drive : Drives) {
    // Drives are tried in letter order; one that is unmapped or cannot be opened is passed over.
    if (drive.Mapped && EnsureOpened(drive) == 0) {
      DropLevels(drive, 0);
      SelectedDrive = DriveIndex(drive);
      return 0;
    }
  }
  return DosInvalidDrive;
}

// ---------------------------------------------------------------------------
// The test of a chain

bool ChainInPlace(int driveNumber, int level) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  return ChainLevelInPlace(*drive, level);
}

std::string_view DriveRoot(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  return drive ? RootName(*drive) : std::string_view();
}

int CurrentDriveNumber() { return SelectedDrive; }

// A selected drive that has not been opened yet answers false; it is not opened for the test.
bool CurrentDirectoryInPlace() {
  DriveRecord* drive = DriveFor(SelectedDrive);
  return drive != nullptr && drive->Opened && ChainInPlace(SelectedDrive, drive->Depth);
}

// ---------------------------------------------------------------------------
// Current directory

uint16_t ChangeDirectory(std::string_view path) {
  PathStart start;
  uint16_t status = ParseStart(path, start);
  if (status != 0) return status;
  DriveRecord& drive = Drives[start.Drive - 1];
  // "D:" alone only selects the drive, keeping its own current directory and not opening it. An
  // empty path is an error.
  if (start.Rest.empty()) {
    if (!start.DriveGiven) return 3;
    SelectedDrive = start.Drive;
    return 0;
  }
  status = EnsureOpened(drive);
  if (status != 0) return status;
  std::string_view lastRaw;
  // A relative path starts from the named drive's own chain, so "D:Old" is looked up below D's
  // current directory, whichever drive is selected.
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  status = EnterComponents(drive, count, NameLookup::Exact);
  // Selected only after the directory was entered, so a failed change leaves the drive as well as
  // the directory alone.
  if (status == 0) SelectedDrive = start.Drive;
  return status;
}

uint16_t GetCurrentDirectory(int driveNumber, PathText& directory) {
  int number = driveNumber == 0 ? SelectedDrive : driveNumber;
  DriveRecord* drive = DriveFor(number);
  if (drive == nullptr) return DosInvalidDrive;
  directory.Length = 0;
  AppendChar(directory, static_cast<char>('A' + number - 1));
  AppendText(directory, ":\\");
  // A drive not opened yet has no chain, so only its root is reported.
  if (drive->Opened) AppendText(directory, drive->Below);
  return 0;
}

// ---------------------------------------------------------------------------
// Resolution for the services

bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]) {
  // A NUL inside the name would end it early in the terminated buffer, so such a name is refused,
  // not shortened.
  if (name.size() > NameCapacity || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return true;
}

uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved, NameLookup lookup) {
  // Set before anything can fail, so that ReleaseResolved finds nothing to close after an error.
  resolved.DirectoryHandle = NoDirectory;
  resolved.OwnsHandle = false;
  resolved.KeptLevel = -1;
  resolved.NameLength = 0;
  resolved.Name[0] = '\0';
  PathStart start;
  uint16_t status = ParseStart(path, start);
  if (status != 0) return status;
  resolved.Drive = start.Drive;
  DriveRecord& drive = Drives[start.Drive - 1];
  status = EnsureOpened(drive);
  if (status != 0) return status;

  // The walk's own case: a name in the current directory, given bare or
  // behind the current directory's full path.
  std::string_view rest = start.Rest;
  std::size_t lastSeparator = rest.find_last_of("\\/");
  std::string_view name = lastSeparator == std::string_view::npos ? rest : rest.substr(lastSeparator + 1);
  bool plainName = !name.empty() && name != "." && name != "..";
  bool current = false;
  if (plainName) {
    if (lastSeparator == std::string_view::npos) {
      current = true;
    } else if (start.Absolute) {
      // Below holds real names joined by backslashes only, so a directory
      // part equal to it has no "." or ".." in it either.
      std::string_view directory = lastSeparator == 0 ? std::string_view() : rest.substr(1, lastSeparator - 1);
      // The comparison is exact. A directory part in other letter case or with forward slashes
      // inside takes the general way below.
      current = directory == drive.Below.view();
    }
  }
  if (current) {
    if (!CopyName(name, resolved.Name)) return 3;
    resolved.NameLength = name.size();
    // The handle still belongs to the chain, so OwnsHandle stays false and a later change of
    // directory may close it.
    resolved.DirectoryHandle = drive.Levels[drive.Depth].Handle;
    resolved.KeptLevel = drive.Depth;
    resolved.AtRoot = drive.Depth == 0;
    return 0;
  }

  std::string_view lastRaw;
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  // With SRC\Old current, ".." leaves the single name SRC, which becomes the final name with the
  // root as its parent. After a closing separator the name stays empty and the handle is that of
  // the whole path.
  if (!lastRaw.empty() && count > 0) {
    // The final name, also where a final "." or ".." named a directory.
    if (!CopyName(Components[count - 1], resolved.Name)) return 3;
    resolved.NameLength = Components[count - 1].size();
    --count;
  }
  int common = CommonLevels(drive, count);
  resolved.AtRoot = count == 0;
  if (common == count) {
    resolved.DirectoryHandle = drive.Levels[common].Handle;
    resolved.KeptLevel = common;
    return 0;
  }
  HostDirectory handle = drive.Levels[common].Handle;
  // The first parent is a kept level and must stay open; each later one was opened by this loop.
  bool owned = false;
  for (int i = common; i < count; ++i) {
    char spelling[NameCapacity + 1];
    std::string_view spelled;
    int error = 0;
    HostDirectory next = OpenLevel(drive, handle, Components[i], LevelUse::Passage, lookup, spelling, spelled, error);
    // Closed before the result is tested, so that a failed step leaves no handle behind.
    if (owned) CloseHostDirectory(handle);
    if (next == NoDirectory) return DosErrorFor(error, HostOperation::Path);
    handle = next;
    owned = true;
  }
  resolved.DirectoryHandle = handle;
  resolved.OwnsHandle = true;
  return 0;
}

void ReleaseResolved(ResolvedPath& resolved) {
  if (resolved.OwnsHandle && resolved.DirectoryHandle != NoDirectory) CloseHostDirectory(resolved.DirectoryHandle);
  // Cleared so that a second release does nothing.
  resolved.DirectoryHandle = NoDirectory;
  resolved.OwnsHandle = false;
}

bool LendKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  // A handle has one reading position, so it serves one search at a time.
  if (kept.LentTo >= 0 || !kept.Readable) return false;
  // Rewound, unless nothing has read it yet.
  if (!kept.AtStart && !RewindHostDirectory(kept.Handle)) return false;
  // The borrower will move the position, so the next loan has to rewind.
  kept.AtStart = false;
  kept.LentTo = slot;
  return true;
}

bool ReturnKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  // False also when the level was closed and replaced during the loan: the slot then holds the old
  // handle itself, and the new level must not be touched.
  if (kept.LentTo != slot) return false;
  kept.LentTo = -1;
  return true;
}
