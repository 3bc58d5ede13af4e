// Drives on Windows: the real drive letters and the mapped ones, the chains
// of kept directory handles, and the resolution of DOS paths below a
// drive's root.
//
// A drive is a real drive letter (its root "X:\") or a host directory that
// --drive maps to a letter, which wins over the real drive. A real drive's
// root is opened only when it is first used, so that an empty floppy or CD
// drive or a network drive that is away costs nothing until it is named.
#include <windows.h>

#include <cstring>

#include "platform/dos_paths.h"
#include "platform/windows/files_windows.h"
#include "platform/windows/host_windows.h"

namespace {

// One kept level of a drive's chain. Its handle is kept, lent or handed
// over as files_windows.h says.
struct DirectoryLevel {
  HANDLE Handle;
  int LentTo;          // the search slot reading it (lent), or -1 (kept)
  bool Readable;       // opened for reading its entries (else for lookups only)
  uint32_t NameStart;  // where the level's name starts in the drive's path
  uint32_t PathEnd;    // length of the drive's path down to this level
};

struct DriveRecord {
  bool Mapped;   // a real drive letter, or mapped to a directory
  bool Given;    // mapped to a directory (--drive)
  bool Opened;   // its root is open (Levels[0])
  uint32_t Serial;
  std::size_t RootLength;
  std::size_t FinalLength;
  int Depth;       // levels below the root; Levels[0] is the root
  PathText Below;  // the names below the root, "SRC\Old"; empty at the root
  char Root[3 * RootCapacity + 1];  // as DriveRoot gives it: "X:\", or the directory
  // The host's own name of the root's directory ("\\?\" form), which the
  // names of the levels are compared with.
  wchar_t FinalRoot[RootCapacity + 1];
  DirectoryLevel Levels[DirectoryDepthCapacity];
};

DriveRecord Drives[DriveCount];
// The DOS current drive (1 = A). Written by SetUpDrives and ChangeDirectory.
int SelectedDrive = 3;

// Scratch of one resolution: the lexical names of a path, and for a change
// of directory the handles and spelling of the levels still to be entered.
std::string_view Components[2 * DirectoryDepthCapacity + 2];
HANDLE NewHandles[DirectoryDepthCapacity];
bool NewReadable[DirectoryDepthCapacity];
uint32_t NewNameStarts[DirectoryDepthCapacity];
uint32_t NewPathEnds[DirectoryDepthCapacity];
PathText NewBelow;
// Host paths of any length, for one call at a time.
wchar_t WideScratch[WidePathCapacity + 1];
wchar_t FinalScratch[WidePathCapacity + 1];
// The working directory's names below its drive's root, at start.
char StartBelow[PathCapacity + 1];

// The last test that found a chain in place: the drive, the deepest level it
// covered and when. Written by ChainInPlace, DropLevels and EnterComponents.
struct InPlaceRecord {
  int Drive = 0;
  int Level = -1;
  uint64_t Clock = 0;
};
InPlaceRecord LastInPlace;

int DriveIndex(const DriveRecord& drive) { return static_cast<int>(&drive - Drives) + 1; }

DriveRecord* DriveFor(int driveNumber) {
  if (driveNumber < 1 || driveNumber > DriveCount) return nullptr;
  DriveRecord& drive = Drives[driveNumber - 1];
  return drive.Mapped ? &drive : nullptr;
}

std::string_view LevelName(const DriveRecord& drive, int level) {
  const DirectoryLevel& l = drive.Levels[level];
  return std::string_view(drive.Below.Chars + l.NameStart, l.PathEnd - l.NameStart);
}

// The host's own name of the directory or file open as `handle`, in the
// "\\?\" form, into `path`; its length, or 0 when the host cannot tell.
std::size_t FinalPathOf(HANDLE handle, wchar_t* path, std::size_t capacity) {
  DWORD length = ::GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(capacity),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= capacity) return 0;
  return length;
}

bool EqualWithoutCase(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength) {
  return ::CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// True when the root `root` holds the host path `place` (both "\\?\" form):
// the root itself or anything below it.
bool RootHolds(const wchar_t* root, std::size_t rootLength, const wchar_t* place, std::size_t placeLength) {
  if (rootLength == 0) return false;
  if (root[rootLength - 1] == L'\\') {
    // A volume's root, "\\?\C:\": the place without its backslash too.
    if (placeLength == rootLength - 1) return EqualWithoutCase(root, rootLength - 1, place, placeLength);
    return placeLength >= rootLength && EqualWithoutCase(root, rootLength, place, rootLength);
  }
  if (placeLength < rootLength || !EqualWithoutCase(root, rootLength, place, rootLength)) return false;
  return placeLength == rootLength || place[rootLength] == L'\\';
}

// The root of a drive in the "\\?\" form: its host name once it is open,
// else the real drive's "\\?\X:\".
std::size_t WideRootOf(const DriveRecord& drive, wchar_t (&root)[RootCapacity + 1]) {
  if (drive.Opened) {
    std::memcpy(root, drive.FinalRoot, (drive.FinalLength + 1) * sizeof(wchar_t));
    return drive.FinalLength;
  }
  const wchar_t form[] = L"\\\\?\\X:\\";
  std::memcpy(root, form, sizeof form);
  root[4] = static_cast<wchar_t>(L'A' + DriveIndex(drive) - 1);
  return 7;
}

void CloseLevel(DirectoryLevel& level) {
  if (level.LentTo >= 0) {
    TakeOverSearchHandle(level.LentTo);
  } else if (level.Handle != nullptr) {
    ::CloseHandle(level.Handle);
  }
  level.Handle = nullptr;
  level.LentTo = -1;
}

// Drops the levels below `depth`; a level that a search still reads is
// handed over to it.
void DropLevels(DriveRecord& drive, int depth) {
  if (LastInPlace.Drive == DriveIndex(drive) && LastInPlace.Level > depth) LastInPlace.Level = depth;
  while (drive.Depth > depth) {
    CloseLevel(drive.Levels[drive.Depth]);
    --drive.Depth;
  }
  drive.Below.Length = drive.Levels[drive.Depth].PathEnd;
}

void UnmapDrive(DriveRecord& drive) {
  if (drive.Opened) {
    DropLevels(drive, 0);
    CloseLevel(drive.Levels[0]);
  }
  drive.Mapped = false;
  drive.Given = false;
  drive.Opened = false;
}

// Opens the directory `path` ("\\?\" form) as a drive's root: links on the
// way to it are the host's (as a mapped path is meant), but it must be a
// directory. Fills the root's record. Returns 0 or a DOS status.
uint16_t OpenRoot(DriveRecord& drive, const wchar_t* path) {
  // A drive without a medium fails at once, without the host's dialog.
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE handle = ::CreateFileW(path, DirectoryAccess, KeptShareMode, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ::SetErrorMode(previous);
  bool readable = handle != INVALID_HANDLE_VALUE;
  if (!readable && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = ::CreateFileW(path, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, KeptShareMode, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 3 : DosErrorFor(static_cast<int>(error), HostOperation::Path);
  }
  BY_HANDLE_FILE_INFORMATION facts;
  std::size_t length = 0;
  if (!::GetFileInformationByHandle(handle, &facts) || !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (length = FinalPathOf(handle, FinalScratch, RootCapacity + 1)) == 0) {
    ::CloseHandle(handle);
    return 3;
  }
  std::memcpy(drive.FinalRoot, FinalScratch, (length + 1) * sizeof(wchar_t));
  drive.FinalLength = length;
  drive.Serial = facts.dwVolumeSerialNumber;
  drive.Opened = true;
  drive.Depth = 0;
  drive.Below.Length = 0;
  drive.Levels[0] = DirectoryLevel{handle, -1, readable, 0, 0};
  LastInPlace = InPlaceRecord{};
  return 0;
}

// Makes sure the drive's root is open. Returns 0 or a DOS status (a real
// drive without a medium: not ready).
uint16_t EnsureOpened(DriveRecord& drive) {
  if (drive.Opened) return 0;
  wchar_t root[RootCapacity + 1];
  WideRootOf(drive, root);
  return OpenRoot(drive, root);
}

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
// (without case, as the host compares names).
int CommonLevels(const DriveRecord& drive, int count) {
  int k = 0;
  while (k < count && k < drive.Depth && EqualIgnoringAsciiCase(Components[k], LevelName(drive, k + 1))) ++k;
  return k;
}

// A name that the native open would take for something else than one entry
// of the directory: a stream ("name:stream"), or a path.
bool OpenableName(std::string_view name) {
  for (char c : name) {
    if (c == ':' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 32) return false;
  }
  return !name.empty() && name != "." && name != "..";
}

// Opens the directory `component` below `parent`, as itself: a reparse point
// that stands for another place is refused. With `lookupOnly` it is opened
// for passing through only. Returns the handle, or nullptr with `error` set
// to the Win32 error.
HANDLE OpenDirectory(HANDLE parent, std::string_view component, bool lookupOnly, DWORD& error) {
  wchar_t wide[NameCapacity + 1];
  int length = OpenableName(component) ? WideName(component, wide) : -1;
  if (length <= 0) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  ACCESS_MASK access = lookupOnly ? FILE_TRAVERSE | FILE_READ_ATTRIBUTES : DirectoryAccess;
  HANDLE handle;
  NTSTATUS status = OpenBelow(parent, wide, static_cast<std::size_t>(length), access, KeptShareMode, FILE_OPEN,
                              FILE_DIRECTORY_FILE, true, handle);
  if (status < 0) {
    error = Win32ErrorOf(status);
    // Not a directory: no directory of that name.
    if (error == ERROR_DIRECTORY) error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  if (IsNameSurrogate(handle) || !OpenedAsNamed(parent, handle, wide, static_cast<std::size_t>(length))) {
    // A junction, a directory symbolic link or a mount point: never entered.
    ::CloseHandle(handle);
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  return handle;
}

// Makes the lexical path Components[0, count) the drive's current
// directory. Nothing changes when it fails.
uint16_t EnterComponents(DriveRecord& drive, int count) {
  if (count >= DirectoryDepthCapacity) return 3;
  int common = CommonLevels(drive, count);
  SetText(NewBelow, std::string_view(drive.Below.Chars, drive.Levels[common].PathEnd));
  HANDLE parent = drive.Levels[common].Handle;
  int opened = 0;
  uint16_t status = 0;
  for (int i = common; i < count; ++i) {
    bool target = i == count - 1;
    DWORD error = 0;
    HANDLE handle = OpenDirectory(parent, Components[i], false, error);
    bool readable = handle != nullptr;
    if (handle == nullptr && error == ERROR_ACCESS_DENIED && !target) {
      // A directory that may be passed through but not read.
      handle = OpenDirectory(parent, Components[i], true, error);
    }
    if (handle == nullptr) {
      status = DosErrorFor(static_cast<int>(error), HostOperation::EnterDirectory);
      break;
    }
    NewHandles[opened] = handle;
    NewReadable[opened] = readable;
    ++opened;
    // The path with its drive letter, colon and backslash, and the search's
    // pattern behind it, must fit a path.
    std::string_view name = Components[i];
    std::size_t needed = name.size() + (NewBelow.Length > 0 ? 1 : 0);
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
    for (int i = 0; i < opened; ++i) ::CloseHandle(NewHandles[i]);
    return status;
  }
  DropLevels(drive, common);
  SetText(drive.Below, NewBelow);
  bool covered = LastInPlace.Drive == DriveIndex(drive) && LastInPlace.Level == common &&
                 MonotonicNanoseconds() - LastInPlace.Clock < FreshNanoseconds;
  for (int i = 0; i < opened; ++i) {
    DirectoryLevel& level = drive.Levels[++drive.Depth];
    level.Handle = NewHandles[i];
    level.LentTo = -1;
    level.Readable = NewReadable[i];
    level.NameStart = NewNameStarts[i];
    level.PathEnd = NewPathEnds[i];
  }
  // A level opened through a handle inside the tree while the chain was
  // found in place is inside the tree too.
  if (covered) LastInPlace.Level = drive.Depth;
  return 0;
}

// Appends the names of the drive's levels down to `level`, joined by
// backslashes, behind `length` characters of `path`; the new length, or 0.
std::size_t AppendLevelNames(const DriveRecord& drive, int level, wchar_t* path, std::size_t length) {
  if (level == 0) return length;
  if (length == 0 || path[length - 1] != L'\\') path[length++] = L'\\';
  std::string_view below(drive.Below.Chars, drive.Levels[level].PathEnd);
  int count = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, below.data(), static_cast<int>(below.size()),
                                    path + length, static_cast<int>(WidePathCapacity - length));
  if (count <= 0) return 0;
  return length + static_cast<std::size_t>(count);
}

// The test of a chain: the host's own name of the level's directory (its
// final path, which the host builds from where the directory is now) is the
// drive's root followed by the level's names, without case. Then the
// directory lies there, inside the drive. Where the host cannot give a final
// path (some give none for a path longer than MAX_PATH), the same for the
// paths of the level and of the root within their volume.
bool LevelAtItsPath(const DriveRecord& drive, int level) {
  std::size_t got = FinalPathOf(drive.Levels[level].Handle, FinalScratch, WidePathCapacity + 1);
  std::size_t length;
  if (got > 0) {
    length = drive.FinalLength;
    std::memcpy(WideScratch, drive.FinalRoot, length * sizeof(wchar_t));
  } else {
    got = PathInVolume(drive.Levels[level].Handle, FinalScratch, WidePathCapacity + 1);
    length = got > 0 ? PathInVolume(drive.Levels[0].Handle, WideScratch, WidePathCapacity + 1) : 0;
    if (length == 0) return false;
  }
  length = AppendLevelNames(drive, level, WideScratch, length);
  return length > 0 && EqualWithoutCase(FinalScratch, got, WideScratch, length);
}

// The mapped drive with the deepest root that holds the host path `place`
// ("\\?\" form), leaving out the drives marked in `excluded`; nullptr when
// none does.
DriveRecord* DeepestRootHolding(const wchar_t* place, std::size_t placeLength, const bool (&excluded)[DriveCount]) {
  DriveRecord* best = nullptr;
  std::size_t bestLength = 0;
  for (DriveRecord& drive : Drives) {
    if (!drive.Mapped || excluded[DriveIndex(drive) - 1]) continue;
    wchar_t root[RootCapacity + 1];
    std::size_t length = WideRootOf(drive, root);
    if (RootHolds(root, length, place, placeLength) && (best == nullptr || length > bestLength)) {
      best = &drive;
      bestLength = length;
    }
  }
  return best;
}

// The host's own name ("\\?\" form) of the host path `path` into `place`:
// its final path where it exists, else its full path. Its length, or 0.
std::size_t HostPlaceOf(const wchar_t* path, wchar_t* place, std::size_t capacity) {
  HANDLE handle = ::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    std::size_t length = FinalPathOf(handle, place, capacity);
    ::CloseHandle(handle);
    if (length > 0) return length;
  }
  std::size_t length = std::wcslen(path);
  if (length >= capacity) return 0;
  std::memcpy(place, path, (length + 1) * sizeof(wchar_t));
  return length;
}

// The display form of a "\\?\" host path: "C:\..." or "\\server\share\...".
int DisplayFormOf(const wchar_t* wide, std::size_t length, char* text, std::size_t capacity) {
  if (length >= 8 && std::wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
    if (capacity < 3) return -1;
    text[0] = '\\';
    text[1] = '\\';
    int count = Utf8FromWide(wide + 8, length - 8, text + 2, capacity - 2);
    return count < 0 ? -1 : count + 2;
  }
  if (length >= 4 && std::wcsncmp(wide, L"\\\\?\\", 4) == 0) {
    wide += 4;
    length -= 4;
  }
  return Utf8FromWide(wide, length, text, capacity);
}

}  // namespace

bool ChainInPlace(int driveNumber, int level, uint64_t notBefore) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  uint64_t now = MonotonicNanoseconds();
  if (LastInPlace.Drive == driveNumber && LastInPlace.Level >= level && LastInPlace.Clock >= notBefore &&
      now - LastInPlace.Clock < FreshNanoseconds)
    return true;
  if (!LevelAtItsPath(*drive, level)) return false;
  LastInPlace = InPlaceRecord{driveNumber, level, now};
  return true;
}

// ---------------------------------------------------------------------------
// Drives

uint16_t MapDrive(char letter, const char* hostDir) {
  char upper = UpperAscii(letter);
  if (upper < 'A' || upper > 'Z' || hostDir == nullptr) return DosInvalidDrive;
  if (hostDir[0] == '\0' || !WideHostPath(hostDir, WideScratch, WidePathCapacity + 1)) return 3;
  DriveRecord& drive = Drives[upper - 'A'];
  UnmapDrive(drive);
  uint16_t status = OpenRoot(drive, WideScratch);
  if (status != 0) return status == 2 ? 3 : status;
  int length = DisplayFormOf(drive.FinalRoot, drive.FinalLength, drive.Root, sizeof drive.Root);
  if (length <= 0) {
    CloseLevel(drive.Levels[0]);
    drive.Opened = false;
    return 3;
  }
  drive.RootLength = static_cast<std::size_t>(length);
  drive.Mapped = true;
  drive.Given = true;
  return 0;
}

uint16_t SetUpDrives() {
  // The real drive letters, where no directory is mapped to them.
  DWORD letters = ::GetLogicalDrives();
  for (int i = 0; i < DriveCount; ++i) {
    DriveRecord& drive = Drives[i];
    if (drive.Mapped || !(letters & (DWORD{1} << i))) continue;
    drive.Mapped = true;
    drive.Given = false;
    drive.Opened = false;
    drive.Root[0] = static_cast<char>('A' + i);
    drive.Root[1] = ':';
    drive.Root[2] = '\\';
    drive.Root[3] = '\0';
    drive.RootLength = 3;
  }
  // The working directory as the host names it now. Its drive letter's
  // root is opened at once, since a substituted drive's root is another
  // drive's directory.
  std::size_t placeLength = 0;
  DWORD working = ::GetCurrentDirectoryW(WidePathCapacity + 1, WideScratch);
  if (working > 0 && working <= WidePathCapacity) {
    wchar_t letter = WideScratch[0];
    if (WideScratch[1] == L':' && ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) {
      DriveRecord* drive = DriveFor(UpperAscii(static_cast<char>(letter)) - 'A' + 1);
      if (drive != nullptr && !drive->Given) EnsureOpened(*drive);
    }
    placeLength = HostPlaceOf(L".", FinalScratch, WidePathCapacity + 1);
  }
  static wchar_t place[WidePathCapacity + 1];
  if (placeLength > 0) std::memcpy(place, FinalScratch, (placeLength + 1) * sizeof(wchar_t));
  // The deepest root that holds the working directory, with every name on
  // the way one that the DOS view can hold.
  bool tried[DriveCount] = {};
  while (placeLength > 0) {
    DriveRecord* best = DeepestRootHolding(place, placeLength, tried);
    if (best == nullptr) break;
    tried[DriveIndex(*best) - 1] = true;
    if (EnsureOpened(*best) != 0) continue;
    // The place below the root, without its separator.
    wchar_t root[RootCapacity + 1];
    std::size_t at = WideRootOf(*best, root);
    if (at < placeLength && place[at] == L'\\') ++at;
    int count = 0;
    bool nameable = true;
    int bytes = at < placeLength ? ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, place + at,
                                                         static_cast<int>(placeLength - at), StartBelow,
                                                         static_cast<int>(PathCapacity), nullptr, nullptr)
                                 : 0;
    if (at < placeLength && bytes <= 0) nameable = false;
    std::string_view below(StartBelow, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    std::size_t i = 0;
    while (nameable && i < below.size()) {
      while (i < below.size() && below[i] == '\\') ++i;
      std::size_t j = i;
      while (j < below.size() && below[j] != '\\') {
        if (UnnameableByte(static_cast<unsigned char>(below[j]))) nameable = false;
        ++j;
      }
      if (j > i) {
        if (count < DirectoryDepthCapacity) {
          Components[count++] = below.substr(i, j - i);
        } else {
          nameable = false;
        }
      }
      i = j;
    }
    DropLevels(*best, 0);
    if (nameable && EnterComponents(*best, count) == 0) {
      SelectedDrive = DriveIndex(*best);
      return 0;
    }
  }
  // Where no root holds it: the lowest letter that can be used, at its root.
  for (DriveRecord& drive : Drives) {
    if (drive.Mapped && EnsureOpened(drive) == 0) {
      DropLevels(drive, 0);
      SelectedDrive = DriveIndex(drive);
      return 0;
    }
  }
  return DosInvalidDrive;
}

std::string_view DriveRoot(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  return drive ? std::string_view(drive->Root, drive->RootLength) : std::string_view();
}

int DriveHoldingHostPath(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) return 0;
  if (!WideHostPath(hostPath, WideScratch, WidePathCapacity + 1)) return 0;
  static wchar_t place[WidePathCapacity + 1];
  std::size_t length = HostPlaceOf(WideScratch, place, WidePathCapacity + 1);
  if (length == 0) return 0;
  bool none[DriveCount] = {};
  DriveRecord* drive = DeepestRootHolding(place, length, none);
  return drive != nullptr ? DriveIndex(*drive) : 0;
}

uint32_t DriveVolumeSerial(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  return drive != nullptr && drive->Opened ? drive->Serial : 0;
}

int CurrentDriveNumber() { return SelectedDrive; }

bool CurrentDirectoryInPlace() {
  DriveRecord* drive = DriveFor(SelectedDrive);
  return drive != nullptr && drive->Opened && ChainInPlace(SelectedDrive, drive->Depth);
}

int64_t DiskSize(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber == 0 ? SelectedDrive : driveNumber);
  if (drive == nullptr) return -1;
  // The volume of the root's directory; a real drive without a medium has
  // none.
  wchar_t root[RootCapacity + 2];
  std::size_t length = WideRootOf(*drive, reinterpret_cast<wchar_t(&)[RootCapacity + 1]>(root));
  if (root[length - 1] != L'\\') {
    root[length++] = L'\\';
    root[length] = L'\0';
  }
  ULARGE_INTEGER available, total, free;
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  BOOL known = ::GetDiskFreeSpaceExW(root, &available, &total, &free);
  ::SetErrorMode(previous);
  if (!known) return -1;
  return static_cast<int64_t>(total.QuadPart);
}

// ---------------------------------------------------------------------------
// Current directory

uint16_t ChangeDirectory(std::string_view path) {
  PathStart start;
  uint16_t status = ParseStart(path, start);
  if (status != 0) return status;
  DriveRecord& drive = Drives[start.Drive - 1];
  if (start.Rest.empty()) {
    if (!start.DriveGiven) return 3;
    SelectedDrive = start.Drive;
    return 0;
  }
  status = EnsureOpened(drive);
  if (status != 0) return status;
  std::string_view lastRaw;
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  status = EnterComponents(drive, count);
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
  if (drive->Opened) AppendText(directory, drive->Below);
  return 0;
}

// ---------------------------------------------------------------------------
// Resolution for the services

uint16_t ResolveParent(std::string_view path, ResolvedPath& resolved) {
  resolved.Directory = nullptr;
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
      std::string_view directory = lastSeparator == 0 ? std::string_view() : rest.substr(1, lastSeparator - 1);
      current = directory == drive.Below.view();
    }
  }
  if (current) {
    if (!CopyName(name, resolved.Name)) return 3;
    resolved.NameLength = name.size();
    resolved.Directory = drive.Levels[drive.Depth].Handle;
    resolved.KeptLevel = drive.Depth;
    resolved.AtRoot = drive.Depth == 0;
    return 0;
  }

  std::string_view lastRaw;
  int count = LexicalComponents(drive, start, lastRaw);
  if (count < 0) return 3;
  if (!lastRaw.empty() && count > 0) {
    // The final name, also where a final "." or ".." named a directory.
    if (!CopyName(Components[count - 1], resolved.Name)) return 3;
    resolved.NameLength = Components[count - 1].size();
    --count;
  }
  int common = CommonLevels(drive, count);
  resolved.AtRoot = count == 0;
  if (common == count) {
    resolved.Directory = drive.Levels[common].Handle;
    resolved.KeptLevel = common;
    return 0;
  }
  HANDLE handle = drive.Levels[common].Handle;
  bool owned = false;
  for (int i = common; i < count; ++i) {
    DWORD error = 0;
    HANDLE next = OpenDirectory(handle, Components[i], false, error);
    if (next == nullptr && error == ERROR_ACCESS_DENIED) next = OpenDirectory(handle, Components[i], true, error);
    if (owned) ::CloseHandle(handle);
    if (next == nullptr) return DosErrorFor(static_cast<int>(error), HostOperation::Path);
    handle = next;
    owned = true;
  }
  resolved.Directory = handle;
  resolved.OwnsHandle = true;
  return 0;
}

void ReleaseResolved(ResolvedPath& resolved) {
  if (resolved.OwnsHandle && resolved.Directory != nullptr) ::CloseHandle(resolved.Directory);
  resolved.Directory = nullptr;
  resolved.OwnsHandle = false;
}

bool CopyName(std::string_view name, char (&buffer)[NameCapacity + 1]) {
  if (name.size() > NameCapacity || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  return true;
}

bool LendKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  if (kept.LentTo >= 0 || !kept.Readable) return false;
  kept.LentTo = slot;
  return true;
}

bool ReturnKeptHandle(int driveNumber, int level, int slot) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr || !drive->Opened || level < 0 || level > drive->Depth) return false;
  DirectoryLevel& kept = drive->Levels[level];
  if (kept.LentTo != slot) return false;
  kept.LentTo = -1;
  return true;
}
