// Drives on Windows: the real drive letters and the mapped ones, and the
// host's part of the drive table (drive_table.cpp): opening a directory
// below a kept level without case and never through a reparse point,
// closing one, and the test of a chain.
//
// A drive is a real drive letter (its root "X:\") or a host directory that
// --drive maps to a letter, which wins over the real drive. A real drive's
// root is opened only when it is first used, so that an empty floppy or CD
// drive or a network drive that is away costs nothing until it is named.
#include <windows.h>

#include <cstring>

#include "platform/dos_paths.h"
#include "platform/windows/files.h"
#include "platform/windows/win32.h"

namespace {

// What this host knows of a drive's root, by the drive's index (see
// DriveRecord in drive_table.h).
struct RootRecord {
  bool Given;  // mapped to a directory (--drive)
  uint32_t Serial;
  std::size_t Length;
  std::size_t FinalLength;
  char Name[3 * RootCapacity + 1];  // as DriveRoot gives it: "X:\", or the directory
  // The host's own name of the root's directory ("\\?\" form), which the
  // names of the levels are compared with.
  wchar_t FinalRoot[RootCapacity + 1];
};
RootRecord Roots[DriveCount];

RootRecord& RootOf(const DriveRecord& drive) { return Roots[DriveIndex(drive) - 1]; }

// Host paths of any length, for one call at a time.
wchar_t WideScratch[WidePathCapacity + 1];
wchar_t FinalScratch[WidePathCapacity + 1];
// The working directory's names below its drive's root, at start.
char StartBelow[PathCapacity + 1];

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
    const RootRecord& kept = RootOf(drive);
    std::memcpy(root, kept.FinalRoot, (kept.FinalLength + 1) * sizeof(wchar_t));
    return kept.FinalLength;
  }
  const wchar_t form[] = L"\\\\?\\X:\\";
  std::memcpy(root, form, sizeof form);
  root[4] = static_cast<wchar_t>(L'A' + DriveIndex(drive) - 1);
  return 7;
}

void UnmapDrive(DriveRecord& drive) {
  CloseChain(drive);
  drive.Mapped = false;
  RootOf(drive).Given = false;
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
  RootRecord& kept = RootOf(drive);
  std::memcpy(kept.FinalRoot, FinalScratch, (length + 1) * sizeof(wchar_t));
  kept.FinalLength = length;
  kept.Serial = facts.dwVolumeSerialNumber;
  StartChain(drive, handle, readable);
  return 0;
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
    length = RootOf(drive).FinalLength;
    std::memcpy(WideScratch, RootOf(drive).FinalRoot, length * sizeof(wchar_t));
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

// ---------------------------------------------------------------------------
// The host's part of the drive table

HostDirectory OpenLevel(const DriveRecord&, HostDirectory parent, std::string_view component, LevelUse use,
                        NameLookup, char (&)[NameCapacity + 1], std::string_view& spelled, int& error) {
  // Names are looked up without case: the name as given is the level's.
  spelled = component;
  DWORD failure = 0;
  HANDLE handle = OpenDirectory(parent, component, use == LevelUse::LookupOnly, failure);
  if (handle == nullptr && use == LevelUse::Passage && failure == ERROR_ACCESS_DENIED) {
    // A directory that may be passed through but not read.
    handle = OpenDirectory(parent, component, true, failure);
  }
  error = static_cast<int>(failure);
  return handle;
}

bool AccessDenied(int error) { return error == static_cast<int>(ERROR_ACCESS_DENIED); }

void CloseHostDirectory(HostDirectory handle) { ::CloseHandle(handle); }

void ForgetHostDirectory(HostDirectory) {}

// A lent handle's search starts its directory read over by itself.
bool RewindHostDirectory(HostDirectory) { return true; }

bool SameLevelName(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

uint16_t EnsureOpened(DriveRecord& drive) {
  if (drive.Opened) return 0;
  wchar_t root[RootCapacity + 1];
  WideRootOf(drive, root);
  return OpenRoot(drive, root);
}

namespace {

// True when each level down to `level` is still the directory that its
// name names in the level above, by volume and file index. A host that
// keeps the name a handle was opened by (wine, after a move by a program of
// the system below it) gives the old final path for a directory moved out
// of the tree; the lookup through the kept handles does not.
bool LevelsLinked(const DriveRecord& drive, int level) {
  for (int i = 1; i <= level; ++i) {
    const DirectoryLevel& kept = drive.Levels[i];
    wchar_t wide[NameCapacity + 1];
    int length = WideName(std::string_view(drive.Below.Chars + kept.NameStart, kept.PathEnd - kept.NameStart), wide);
    if (length <= 0) return false;
    HostHandle found;
    if (OpenBelow(drive.Levels[i - 1].Handle, wide, static_cast<std::size_t>(length), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_DIRECTORY_FILE, true,
                  found.Handle) < 0)
      return false;
    BY_HANDLE_FILE_INFORMATION named, held;
    if (!::GetFileInformationByHandle(found.Handle, &named) || !::GetFileInformationByHandle(kept.Handle, &held))
      return false;
    if (named.dwVolumeSerialNumber != held.dwVolumeSerialNumber || named.nFileIndexHigh != held.nFileIndexHigh ||
        named.nFileIndexLow != held.nFileIndexLow)
      return false;
  }
  return true;
}

}  // namespace

bool ChainLevelInPlace(const DriveRecord& drive, int level) {
  return LevelAtItsPath(drive, level) && LevelsLinked(drive, level);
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
  RootRecord& kept = RootOf(drive);
  int length = DisplayFormOf(kept.FinalRoot, kept.FinalLength, kept.Name, sizeof kept.Name);
  if (length <= 0) {
    CloseChain(drive);
    return 3;
  }
  kept.Length = static_cast<std::size_t>(length);
  drive.Mapped = true;
  kept.Given = true;
  return 0;
}

uint16_t SetUpDrives() {
  // The real drive letters, where no directory is mapped to them.
  DWORD letters = ::GetLogicalDrives();
  for (int i = 0; i < DriveCount; ++i) {
    DriveRecord& drive = Drives[i];
    if (drive.Mapped || !(letters & (DWORD{1} << i))) continue;
    RootRecord& kept = Roots[i];
    drive.Mapped = true;
    drive.Opened = false;
    kept.Given = false;
    kept.Name[0] = static_cast<char>('A' + i);
    kept.Name[1] = ':';
    kept.Name[2] = '\\';
    kept.Name[3] = '\0';
    kept.Length = 3;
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
      if (drive != nullptr && !RootOf(*drive).Given) EnsureOpened(*drive);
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
    int bytes = at < placeLength ? ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, place + at,
                                                         static_cast<int>(placeLength - at), StartBelow,
                                                         static_cast<int>(PathCapacity), nullptr, nullptr)
                                 : 0;
    std::string_view below(StartBelow, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    int count = at < placeLength && bytes <= 0 ? -1 : SplitHostNames(below, '\\');
    if (EnterStartDirectory(*best, count)) return 0;
  }
  // Where no root holds it: the lowest letter that can be used, at its root.
  return SelectLowestDrive();
}

std::string_view RootName(const DriveRecord& drive) { return std::string_view(RootOf(drive).Name, RootOf(drive).Length); }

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
  return drive != nullptr && drive->Opened ? RootOf(*drive).Serial : 0;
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


bool DriveExists(int driveNumber) {
  DriveRecord* drive = DriveFor(driveNumber);
  if (drive == nullptr) return false;
  // A folder given as the drive was found a directory when it was mapped.
  if (RootOf(*drive).Given) return true;
  // A letter of the host's own: a drive that is there, with a medium in it
  // (an empty card reader or disc drive has none).
  wchar_t root[4] = {static_cast<wchar_t>(L'A' + driveNumber - 1), L':', L'\\', L'\0'};
  UINT type = ::GetDriveTypeW(root);
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return false;
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  DWORD serial = 0;
  BOOL medium = ::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
  ::SetErrorMode(previous);
  return medium != FALSE;
}
