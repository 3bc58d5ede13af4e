// The process on Windows: its arguments from its own command line, its end,
// the program's own file (a running program may be renamed there, not
// written) and its caller.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/windows/win32.h"

namespace {

// ---------------------------------------------------------------------------
// Paths

// The module's own file, as GetModuleFileNameW gives it.
wchar_t ModulePath[WidePathCapacity + 1];

// Reads the module's file into ModulePath; false with the Win32 error set.
bool ReadModulePath() {
  DWORD length = ::GetModuleFileNameW(nullptr, ModulePath, WidePathCapacity + 1);
  if (length == 0) return false;
  if (length > WidePathCapacity) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  return true;
}

// The path as Windows names it to a person: without the "\\?\" of the form
// that takes any length ("\\?\UNC\server\share" as "\\server\share").
const wchar_t* WithoutLongPrefix(wchar_t* path) {
  if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
    path[6] = L'\\';
    return path + 6;
  }
  if (std::wcsncmp(path, L"\\\\?\\", 4) == 0) return path + 4;
  return path;
}

// The program file and its directory as wide paths in the long form.
struct ProgramPlace {
  wchar_t Path[WidePathCapacity + 1];
  std::size_t NameStart = 0;  // where the final name begins in Path
};

ProgramPlace Place;     // of the call in progress
wchar_t Beside[WidePathCapacity + 1];   // another name in the program's directory
wchar_t Aside[WidePathCapacity + 1];    // where the running file is moved
wchar_t Directory[WidePathCapacity + 1];

bool MakePlace(std::string_view programPath, ProgramPlace& place) {
  if (programPath.empty() || !WideHostPath(programPath, place.Path, WidePathCapacity + 1)) return false;
  wchar_t* last = std::wcsrchr(place.Path, L'\\');
  if (last == nullptr || last[1] == L'\0') return false;
  place.NameStart = static_cast<std::size_t>(last - place.Path) + 1;
  return true;
}

// `name` in the directory of `place`, into `path`.
bool PathInDirectory(const ProgramPlace& place, const wchar_t* name, wchar_t (&path)[WidePathCapacity + 1]) {
  std::size_t nameLength = std::wcslen(name);
  if (place.NameStart + nameLength > WidePathCapacity) return false;
  std::wmemcpy(path, place.Path, place.NameStart);
  std::wmemcpy(path + place.NameStart, name, nameLength + 1);
  return true;
}

// The directory of `place` (with its final backslash, so that a drive's root
// stays one).
void DirectoryOf(const ProgramPlace& place, wchar_t (&path)[WidePathCapacity + 1]) {
  std::wmemcpy(path, place.Path, place.NameStart);
  path[place.NameStart] = L'\0';
}

// ---------------------------------------------------------------------------
// The running program's file

bool ProgramKnown = false;
uint64_t ProgramDevice = 0;
uint64_t ProgramInode = 0;

void TakeProgramIdentity() {
  if (!ReadModulePath()) return;
  HANDLE file = ::CreateFileW(ModulePath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  ProgramKnown = ReadHandleIdentity(file, ProgramDevice, ProgramInode);
  ::CloseHandle(file);
}

// The copies of a store are named ".sweepo-store-PID-START-N", the program
// file moved aside ".sweepo-aside-PID-START-N" (names that no filespec of
// the factory's selects), START the moment its process began (16 hex
// digits of its creation time), so that a later process that has been
// given the same id is not taken for it. One whose process has ended is
// left over (the running file can be removed only once it has ended, a
// copy of a killed store never was), and the next store or start removes
// it. A name of the older form, "PID-N", is left over once no process has
// its id.
constexpr wchar_t CopyPrefix[] = L".sweepo-store-";
constexpr wchar_t AsidePrefix[] = L".sweepo-aside-";

// The creation time of the open process, or 0.
uint64_t ProcessStart(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// True while the process `pid` that began at `start` (0: any process of
// that id) runs.
bool ProcessAlive(DWORD pid, uint64_t start) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Another user's process, which may not be looked at, is alive.
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  bool alive = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  if (alive && start != 0) {
    uint64_t began = ProcessStart(process);
    alive = began == 0 || began == start;
  }
  ::CloseHandle(process);
  return alive;
}

// The process of a leftover name ("PID-START-N" or "PID-N" behind its
// prefix) into `pid` and `start` (0 for the older form); false for a name
// of no leftover.
bool LeftoverProcess(const wchar_t* name, DWORD& pid, uint64_t& start) {
  std::size_t prefix = std::wcslen(CopyPrefix);
  if (std::wcsncmp(name, CopyPrefix, prefix) != 0 && std::wcsncmp(name, AsidePrefix, prefix) != 0) return false;
  const wchar_t* at = name + prefix;
  unsigned long long id = 0;
  const wchar_t* digits = at;
  while (*at >= L'0' && *at <= L'9' && id <= 0xFFFFFFFFull) id = id * 10 + static_cast<unsigned>(*at++ - L'0');
  if (at == digits || *at != L'-' || id == 0 || id > 0xFFFFFFFFull) return false;
  pid = static_cast<DWORD>(id);
  start = 0;
  ++at;
  uint64_t value = 0;
  int count = 0;
  for (; count < 16; ++count, ++at) {
    wchar_t c = *at;
    unsigned digit;
    if (c >= L'0' && c <= L'9') digit = static_cast<unsigned>(c - L'0');
    else if (c >= L'A' && c <= L'F') digit = static_cast<unsigned>(c - L'A' + 10);
    else break;
    value = value << 4 | digit;
  }
  // Sixteen digits and a dash: the start; else the older "PID-N".
  if (count == 16 && *at == L'-') start = value;
  return true;
}

WIN32_FIND_DATAW Found;

void RemoveLeftovers(const ProgramPlace& place) {
  if (!PathInDirectory(place, L".sweepo-*", Beside)) return;
  HANDLE search = ::FindFirstFileExW(Beside, FindExInfoBasic, &Found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((Found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    DWORD pid = 0;
    uint64_t start = 0;
    if (!LeftoverProcess(Found.cFileName, pid, start)) continue;
    if (ProcessAlive(pid, start)) continue;
    if (PathInDirectory(place, Found.cFileName, Directory)) ::DeleteFileW(Directory);
  } while (::FindNextFileW(search, &Found));
  ::FindClose(search);
}

HANDLE OpenForReading(std::string_view programPath, DWORD& error) {
  error = 0;
  if (!MakePlace(programPath, Place)) {
    error = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = ::CreateFileW(Place.Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) error = ::GetLastError();
  return file;
}

// Reads up to `length` bytes at `offset`: the count, 0 at the end, -1 with
// the Win32 error set.
long ReadAt(HANDLE file, uint8_t* buffer, std::size_t length, uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD want = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
  DWORD got = 0;
  if (!::ReadFile(file, buffer, want, &got, &at)) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<long>(got);
}

// Where the stores' lock lies: one byte far beyond the end of any program
// file, so that it keeps no reader from the file's bytes.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

// The store in progress (see process_host.h), in the program file's Place.
// Written by the store's steps below only.
struct ProgramStore {
  HANDLE Original = INVALID_HANDLE_VALUE;  // the program file, locked
  BY_HANDLE_FILE_INFORMATION Facts;        // the locked file's
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool Identified = false;  // the host gave the file's identity
  HANDLE Copy = INVALID_HANDLE_VALUE;
  bool CopyMade = false;  // CopyPath names the copy
  bool Undone = true;     // the program file is in its name (not moved aside)
  wchar_t CopyPath[WidePathCapacity + 1];
};
ProgramStore Store;

// True when the user may be granted `access` to the file or folder `path`;
// also where its security cannot be read (a file system without it), so
// that only a right known to be missing refuses.
bool MayAccess(const wchar_t* path, DWORD access) {
  alignas(8) static uint8_t descriptor[1 << 16];
  DWORD needed = 0;
  if (!::GetFileSecurityW(path, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor), sizeof descriptor, &needed))
    return true;
  HANDLE process = nullptr;
  HANDLE token = nullptr;
  bool allowed = true;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
    if (::DuplicateToken(process, SecurityImpersonation, &token)) {
      GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
      ::MapGenericMask(&access, &mapping);
      PRIVILEGE_SET privileges;
      DWORD privilegesLength = sizeof privileges;
      DWORD granted = 0;
      BOOL status = FALSE;
      if (::AccessCheck(reinterpret_cast<PSECURITY_DESCRIPTOR>(descriptor), token, access, &mapping, &privileges,
                        &privilegesLength, &granted, &status))
        allowed = status != FALSE;
      ::CloseHandle(token);
    }
    ::CloseHandle(process);
  }
  return allowed;
}

// Moves `from` to `to` unless `to` is there; 0 or the Win32 error. A file
// that another program holds for a moment (a virus scanner reading a new
// program) is waited for a little.
DWORD MoveWithoutReplacing(const wchar_t* from, const wchar_t* to) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::MoveFileExW(from, to, MOVEFILE_WRITE_THROUGH)) return 0;
    error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    ::Sleep(50);
  }
  return error;
}

bool NameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// `prefix` followed by this process's id and `attempt`, in the program's
// directory, into `path`.
bool NumberedPath(const ProgramPlace& place, const wchar_t* prefix, int attempt,
                  wchar_t (&path)[WidePathCapacity + 1]) {
  wchar_t name[64];
  std::swprintf(name, 64, L"%ls%lu-%016llX-%d", prefix, static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<unsigned long long>(ProcessStart(::GetCurrentProcess())), attempt);
  return PathInDirectory(place, name, path);
}

// The store's copies in another folder than the program's (the user's
// defaults file's): the same names, the same leftovers.
ProgramPlace Elsewhere;

bool PlaceInFolder(const wchar_t* folder) {
  std::size_t length = std::wcslen(folder);
  if (length == 0 || length + 1 > WidePathCapacity || folder[length - 1] != L'\\') return false;
  std::wmemcpy(Elsewhere.Path, folder, length);
  Elsewhere.Path[length] = L'x';
  Elsewhere.Path[length + 1] = L'\0';
  Elsewhere.NameStart = length;
  return true;
}

}  // namespace

void RemoveStoreLeftovers(const wchar_t* folder) {
  if (PlaceInFolder(folder)) RemoveLeftovers(Elsewhere);
}

bool StoreCopyPath(const wchar_t* folder, int attempt, wchar_t (&path)[WidePathCapacity + 1]) {
  return PlaceInFolder(folder) && NumberedPath(Elsewhere, CopyPrefix, attempt, path);
}

// ---------------------------------------------------------------------------
// The host's side of the process services

void BeginHostProcess(int& argc, char**& argv) {
  // A drive without a disk is an error code, never a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count <= 0) return;
  // One block for the process's whole life: the pointers, then the texts.
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    bytes += length > 0 ? static_cast<std::size_t>(length) : 1;
  }
  char** arguments = new char*[static_cast<std::size_t>(count) + 1];
  char* texts = new char[bytes];
  for (int i = 0; i < count; ++i) {
    arguments[i] = texts;
    std::size_t room = bytes - static_cast<std::size_t>(texts - arguments[0]);
    int length = Utf8FromWide(wide[i], std::wcslen(wide[i]), texts, room);
    texts += (length > 0 ? length : 0) + 1;
    if (length < 0) arguments[i][0] = '\0';
  }
  arguments[count] = nullptr;
  ::LocalFree(wide);
  argc = count;
  argv = arguments;
}

bool WorkingDirectoryHolds(std::string_view text) {
  if (text.empty() || text[0] == '\\' || text[0] == '/') return false;
  // A colon is a drive or a stream, the others are no characters of a name.
  for (char c : text)
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return false;
  if (!WideHostPath(text, Beside, WidePathCapacity + 1)) return false;
  return ::GetFileAttributesW(Beside) != INVALID_FILE_ATTRIBUTES;
}

ListPlace CheckListPlace(std::string_view path) {
  std::size_t separator = path.find_last_of("\\/:");
  if (path.empty() || separator == path.size() - 1) return ListPlace::NotAName;
  std::string_view directory;
  if (separator == std::string_view::npos) {
    directory = ".";
  } else if (path[separator] == ':' || separator == 0 || (separator == 2 && path[1] == ':')) {
    // "C:x" is in the current directory of C:, "\x" and "C:\x" in a root.
    directory = path.substr(0, separator + 1);
  } else {
    directory = path.substr(0, separator);
  }
  if (!WideHostPath(directory, Directory, WidePathCapacity + 1)) return ListPlace::NoDirectory;
  DWORD attributes = ::GetFileAttributesW(Directory);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ListPlace::NoDirectory;
  return ListPlace::Usable;
}

void PrepareHostProcess() {
  TakeProgramIdentity();
  // What a store left in the program's folder.
  if (!ReadModulePath()) return;
  const wchar_t* last = std::wcsrchr(ModulePath, L'\\');
  if (last == nullptr) return;
  std::wcscpy(Place.Path, ModulePath);
  Place.NameStart = static_cast<std::size_t>(last - ModulePath) + 1;
  RemoveLeftovers(Place);
}

void EndHostProcess(uint16_t exitCode) { ::ExitProcess(exitCode & 0xFF); }

bool IsProgramFile(uint64_t device, uint64_t inode) {
  return ProgramKnown && device == ProgramDevice && inode == ProgramInode;
}

// ---------------------------------------------------------------------------
// The program file

uint16_t ReadProgramPath(PathText& path) {
  static char text[3 * WidePathCapacity + 1];
  if (!ReadModulePath()) {
    DWORD error = ::GetLastError();
    return error == ERROR_INSUFFICIENT_BUFFER ? 201 : DosErrorFor(static_cast<int>(error), HostOperation::File);
  }
  const wchar_t* named = WithoutLongPrefix(ModulePath);
  int length = Utf8FromWide(named, std::wcslen(named), text, sizeof text);
  if (length <= 0 || static_cast<std::size_t>(length) > PathCapacity) return 201;
  SetText(path, std::string_view(text, static_cast<std::size_t>(length)));
  return 0;
}

uint16_t RenameProgramFile(std::string_view programPath, std::string_view newName) {
  if (newName.empty() || newName.find_first_of("\\/:*?\"<>|") != std::string_view::npos) return 3;
  static wchar_t name[WidePathCapacity + 1];
  if (!MakePlace(programPath, Place) || WideFromUtf8(newName, name, WidePathCapacity + 1) <= 0 ||
      !PathInDirectory(Place, name, Beside))
    return 3;
  // Never onto a file that is there already (DOS refuses; MoveFileExW
  // without MOVEFILE_REPLACE_EXISTING does too).
  DWORD error = MoveWithoutReplacing(Place.Path, Beside);
  return DosErrorFor(static_cast<int>(error), HostOperation::File);
}

uint16_t OpenProgramForReading(std::string_view programPath) {
  DWORD error = 0;
  Store.Original = OpenForReading(programPath, error);
  if (Store.Original == INVALID_HANDLE_VALUE) return DosErrorFor(static_cast<int>(error), HostOperation::File);
  return 0;
}

bool ProgramFileWritable(std::string_view programPath) {
  if (!MakePlace(programPath, Place)) return false;
  // A read-only program file is not changed, also by a user whom Windows
  // would let clear the attribute.
  DWORD attributes = ::GetFileAttributesW(Place.Path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  // The file's data, and its folder, where the copy is made and the file is
  // renamed (a right on the file itself or one on its folder).
  DirectoryOf(Place, Directory);
  return MayAccess(Place.Path, FILE_WRITE_DATA) && MayAccess(Directory, FILE_ADD_FILE) &&
         (MayAccess(Place.Path, DELETE) || MayAccess(Directory, FILE_DELETE_CHILD));
}

uint16_t OpenStorePlace(std::string_view programPath) {
  Store.CopyMade = false;
  Store.Undone = true;
  return MakePlace(programPath, Place) ? 0 : DosErrorFor(ERROR_PATH_NOT_FOUND, HostOperation::File);
}

uint16_t OpenStoredFile(uint64_t& size) {
  Store.Original = ::CreateFileW(Place.Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (Store.Original == INVALID_HANDLE_VALUE)
    return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::File);
  if (!::GetFileInformationByHandle(Store.Original, &Store.Facts) ||
      (Store.Facts.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseStoredFile();
    return 5;
  }
  Store.Identified = ReadHandleIdentity(Store.Original, Store.Device, Store.Inode);
  size = (static_cast<uint64_t>(Store.Facts.nFileSizeHigh) << 32) | Store.Facts.nFileSizeLow;
  return 0;
}

void CloseStoredFile() {
  if (Store.Original != INVALID_HANDLE_VALUE) ::CloseHandle(Store.Original);
  Store.Original = INVALID_HANDLE_VALUE;
}

StoreLock LockStoredFile() {
  OVERLAPPED at = {};
  at.OffsetHigh = LockOffsetHigh;
  if (::LockFileEx(Store.Original, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return StoreLock::Taken;
  if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) return StoreLock::Absent;
  ::Sleep(10);
  return StoreLock::Busy;
}

uint16_t StoredFileStillNamed() {
  // Without the file's identity the lock is all there is.
  if (!Store.Identified) return 0;
  HANDLE now = ::CreateFileW(Place.Path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (now == INVALID_HANDLE_VALUE) return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::File);
  uint64_t nowDevice = 0, nowInode = 0;
  bool same = ReadHandleIdentity(now, nowDevice, nowInode) && nowDevice == Store.Device && nowInode == Store.Inode;
  ::CloseHandle(now);
  return same ? 0 : ProgramFileRefused;
}

uint16_t ReadStoredFile(uint8_t* buffer, std::size_t length, uint64_t offset, std::size_t& got) {
  long read = ReadAt(Store.Original, buffer, length, offset);
  if (read < 0) return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::File);
  got = static_cast<std::size_t>(read);
  return 0;
}

uint16_t CreateStoreCopy() {
  RemoveLeftovers(Place);
  // The copy, under a name of its own in the program's directory.
  for (int attempt = 0; attempt < 100 && Store.Copy == INVALID_HANDLE_VALUE; ++attempt) {
    if (!NumberedPath(Place, CopyPrefix, attempt, Store.CopyPath)) break;
    Store.Copy = ::CreateFileW(Store.CopyPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Store.Copy == INVALID_HANDLE_VALUE && !NameTaken(::GetLastError())) break;
  }
  if (Store.Copy == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return DosErrorFor(static_cast<int>(error != 0 ? error : ERROR_CANNOT_MAKE), HostOperation::Write);
  }
  Store.CopyMade = true;
  return 0;
}

uint16_t WriteStoreCopy(const uint8_t* bytes, std::size_t length) {
  DWORD written = 0;
  if (!::WriteFile(Store.Copy, bytes, static_cast<DWORD>(length), &written, nullptr))
    return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::Write);
  return written == length ? 0 : 101;
}

uint16_t FinishStoreCopy() {
  DWORD error = 0;
  if (!::FlushFileBuffers(Store.Copy)) error = ::GetLastError();
  if (!::CloseHandle(Store.Copy) && error == 0) error = ::GetLastError();
  Store.Copy = INVALID_HANDLE_VALUE;
  // The copy keeps the file's archive bit and no other attribute.
  DWORD attributes = (Store.Facts.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0 ? FILE_ATTRIBUTE_ARCHIVE
                                                                                  : FILE_ATTRIBUTE_NORMAL;
  if (error == 0 && !::SetFileAttributesW(Store.CopyPath, attributes)) error = ::GetLastError();
  return DosErrorFor(static_cast<int>(error), HostOperation::Write);
}

uint16_t RenameStoreCopy() {
  // The running file aside, then the copy into its name; a failure of the
  // second moves the running file back, so that the program file is never
  // missing.
  bool movedAside = false;
  for (int attempt = 0; !movedAside && attempt < 100; ++attempt) {
    if (!NumberedPath(Place, AsidePrefix, attempt, Aside)) return 3;
    DWORD moved = MoveWithoutReplacing(Place.Path, Aside);
    if (moved == 0) {
      movedAside = true;
    } else if (!NameTaken(moved)) {
      return DosErrorFor(static_cast<int>(moved), HostOperation::Write);
    }
  }
  if (!movedAside) return 5;
  DWORD error = MoveWithoutReplacing(Store.CopyPath, Place.Path);
  if (error != 0) Store.Undone = MoveWithoutReplacing(Aside, Place.Path) == 0;
  return DosErrorFor(static_cast<int>(error), HostOperation::Write);
}

uint16_t EndStore(uint16_t status) {
  if (Store.Copy != INVALID_HANDLE_VALUE) ::CloseHandle(Store.Copy);
  Store.Copy = INVALID_HANDLE_VALUE;
  // The lock goes with the handle, after the moves.
  CloseStoredFile();
  if (status != 0) {
    // Where the running file could not be moved back, the copy stays too:
    // nothing of the program is removed.
    if (Store.CopyMade && Store.Undone) ::DeleteFileW(Store.CopyPath);
    return status;
  }
  // The file moved aside goes now where Windows lets it (it is not the
  // running program's), else at the next store or start.
  ::DeleteFileW(Aside);
  return 0;
}

uint16_t SetProgramFileTime(std::string_view programPath, uint32_t packedTime) {
  DateTime stamp;
  UnpackTime(packedTime, stamp);
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(stamp.Year);
  local.wMonth = static_cast<WORD>(stamp.Month);
  local.wDay = static_cast<WORD>(stamp.Day);
  local.wHour = static_cast<WORD>(stamp.Hour);
  local.wMinute = static_cast<WORD>(stamp.Minute);
  local.wSecond = static_cast<WORD>(stamp.Second);
  SYSTEMTIME universal;
  FILETIME when;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) || !::SystemTimeToFileTime(&universal, &when))
    return 5;
  if (!MakePlace(programPath, Place)) return 3;
  HANDLE file = ::CreateFileW(Place.Path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::File);
  DWORD error = ::SetFileTime(file, nullptr, nullptr, &when) ? 0 : ::GetLastError();
  ::CloseHandle(file);
  return DosErrorFor(static_cast<int>(error), HostOperation::File);
}

void ReadBootSector(uint8_t, uint8_t (&sector)[512]) {
  std::memset(sector, 0, sizeof sector);
  sector[16] = 2;
  // The volume of the running program's file (a store's copy lies in the
  // same folder).
  static wchar_t root[WidePathCapacity + 1];
  if (!ReadModulePath() || !::GetVolumePathNameW(ModulePath, root, WidePathCapacity + 1)) return;
  if (::GetDriveTypeW(root) == DRIVE_RAMDISK) sector[16] = 1;
}

// ---------------------------------------------------------------------------
// The caller

namespace {

// True for the program file's name of a command interpreter, a prompt the
// user types commands at, whose window keeps the screen after the run.
bool IsCommandInterpreter(const wchar_t* exeFile) {
  static const wchar_t* const Interpreters[] = {L"cmd.exe", L"powershell.exe", L"pwsh.exe", L"command.com"};
  for (const wchar_t* name : Interpreters)
    if (::CompareStringOrdinal(exeFile, -1, name, -1, TRUE) == CSTR_EQUAL) return true;
  return false;
}

PROCESSENTRY32W ProcessEntry;

// The processes that share this process's console, this one among them;
// their count (0 where the console cannot say).
DWORD ConsoleProcesses[64];
DWORD ConsoleProcessCount = 0;

bool SharesConsole(DWORD pid) {
  for (DWORD i = 0; i < ConsoleProcessCount; ++i)
    if (ConsoleProcesses[i] == pid) return true;
  return false;
}

// Who started this process, from the system's process list: Started is
// false where no process is named as its parent (a host's program under
// wine); Known is false where the parent named has ended.
struct StarterFacts {
  bool Started = false;
  bool Known = false;
  bool Interpreter = false;          // the parent is a command interpreter
  bool Shares = false;               // ... and shares the console
  bool InterpreterSharesConsole = false;  // some command interpreter does
};

StarterFacts FindStarter() {
  StarterFacts facts;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return facts;
  DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  ProcessEntry.dwSize = sizeof ProcessEntry;
  for (BOOL more = ::Process32FirstW(snapshot, &ProcessEntry); more; more = ::Process32NextW(snapshot, &ProcessEntry))
    if (ProcessEntry.th32ProcessID == self) {
      parent = ProcessEntry.th32ParentProcessID;
      break;
    }
  facts.Started = parent != 0;
  ProcessEntry.dwSize = sizeof ProcessEntry;
  for (BOOL more = ::Process32FirstW(snapshot, &ProcessEntry); more; more = ::Process32NextW(snapshot, &ProcessEntry)) {
    DWORD pid = ProcessEntry.th32ProcessID;
    bool interpreter = IsCommandInterpreter(ProcessEntry.szExeFile);
    if (pid != self && interpreter && SharesConsole(pid)) facts.InterpreterSharesConsole = true;
    if (parent != 0 && pid == parent) {
      facts.Known = true;
      facts.Interpreter = interpreter;
      facts.Shares = SharesConsole(pid);
    }
  }
  ::CloseHandle(snapshot);
  return facts;
}

}  // namespace

bool CallerCheck() {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) return false;
  DWORD count = ::GetConsoleProcessList(ConsoleProcesses, 64);
  // Many share it: a prompt's window, whatever else runs there.
  if (count > 64) return false;
  ConsoleProcessCount = count;
  // Started from a command prompt, the prompt's interpreter is the parent
  // and shares the console, whose window stays with the screen in it: no
  // wait; so too where the parent has ended and a prompt shares the
  // console (`start /b`). A process started from outside the system's own
  // processes (a host's shell under wine, in the host's terminal) names no
  // parent: no wait either. Started from the desktop (Explorer), by `start`
  // into a window of its own, or by another program, the run waits, as it
  // did when another program than the command shell had started it.
  StarterFacts starter = FindStarter();
  if (!starter.Started) return false;
  if (starter.Known) return !(starter.Interpreter && starter.Shares);
  return !starter.InterpreterSharesConsole;
}
