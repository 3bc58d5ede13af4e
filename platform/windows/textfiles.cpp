// Text files on Windows: created or emptied, and their writes and close
// (the buffers are textfiles.cpp's, the same on every host).
//
// A text file is only ever a regular file on a disk. Its final name is
// opened below the handle of its directory, as itself: a reparse point at
// the name (a symbolic link) is refused with 5 and left as it is, and a
// reserved name such as NUL or CON is the file of that name, never the
// device. The file opened is checked on its handle before it is emptied.
// The file is a C run-time descriptor of the handle, as the other host
// handles of the program are.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cwchar>

#include "platform/textfiles.h"
#include "platform/windows/files.h"
#include "platform/windows/win32.h"

namespace {

constexpr NTSTATUS StatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS StatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS StatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS StatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

// FILE_CASE_SENSITIVE_INFO's flag of a folder whose names are told apart by
// case.
constexpr ULONG CaseSensitiveFolder = 0x1;

// True when the folder `directory` tells names apart by case: its own flag
// says so (Windows 10 1803 and later), or it is a folder of a POSIX host
// seen through wine, whose folders do, though wine looks every name up
// without case.
bool FolderTellsCase(HANDLE directory) {
  FILE_CASE_SENSITIVE_INFO info{};
  if (::GetFileInformationByHandleEx(directory, FileCaseSensitiveInfo, &info, sizeof info))
    return (info.Flags & CaseSensitiveFolder) != 0;
  HMODULE system = ::GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && ::GetProcAddress(system, "wine_get_version") != nullptr;
}

wchar_t OpenedName[WidePathCapacity + 1];

// True when the open file `handle` bears the final name `name` exactly, as
// it was typed: the host found no other spelling of it. (Wine names a file
// whose name ends in dots or blanks without them.)
bool BearsTypedSpelling(HANDLE handle, const wchar_t* name, std::size_t length) {
  std::size_t full = PathInVolume(handle, OpenedName, WidePathCapacity + 1);
  const wchar_t* last = OpenedName;
  for (std::size_t i = 0; i < full; ++i)
    if (OpenedName[i] == L'\\') last = OpenedName + i + 1;
  std::size_t lastLength = static_cast<std::size_t>(OpenedName + full - last);
  if (full == 0 || lastLength > length) return false;
  for (std::size_t i = lastLength; i < length; ++i)
    if (name[i] != L'.' && name[i] != L' ') return false;
  return std::wmemcmp(last, name, lastLength) == 0;
}

// Creates or empties the regular file `name` (`length` wide characters)
// below `directory` for a text file in buffer slot `slot`.
uint16_t OpenRegularFile(TextFile& file, int slot, HANDLE directory, const wchar_t* name, std::size_t length) {
  // An existing file is opened as it is; a missing one is created new, so
  // that nothing put at the name meanwhile (nor a link whose target is
  // missing) is opened or written through.
  HostHandle owned;
  HANDLE& handle = owned.Handle;
  constexpr ACCESS_MASK access = FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE;
  constexpr ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The name is looked up as typed: where the folder tells case apart, the
  // typed spelling is another file than one of another case.
  NTSTATUS opened = OpenBelow(directory, name, length, access, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, false, handle);
  bool created = false;
  if (opened == StatusObjectNameNotFound || opened == StatusNoSuchFile) {
    opened = OpenBelow(directory, name, length, access, share, FILE_CREATE, FILE_NON_DIRECTORY_FILE, false, handle);
    // Something stands at the name that is no file to open: another file
    // put there meanwhile, or a link whose target is missing.
    if (opened == StatusObjectNameCollision || opened == StatusObjectNameNotFound || opened == StatusNoSuchFile)
      return 5;
    created = opened >= 0;
  }
  if (opened == StatusFileIsADirectory) return 5;
  if (opened < 0) return DosErrorForStatus(opened, HostOperation::File);
  if (!OpenedAsNamed(directory, handle, name, length)) {
    // Reached through a link that the host followed: refused, and a file
    // that the open made at the link's target is removed again.
    if (created) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    }
    return 5;
  }
  // The host opened a file of another spelling. In a folder that does not
  // tell case apart that is the file named; where the folder does (wine
  // looks names up without case even there), it is another file, never
  // emptied: the typed spelling cannot be had, and the open is refused.
  if (!created && !BearsTypedSpelling(handle, name, length) && FolderTellsCase(directory))
    return DosErrorFor(ERROR_FILE_EXISTS, HostOperation::File);
  FILE_ATTRIBUTE_TAG_INFO tag;
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      ::GetFileType(handle) != FILE_TYPE_DISK || !ReadHandleIdentity(handle, device, inode) ||
      // One file for two text files (the log named as the list) would mix them.
      (!created && IsOpenTextFile(device, inode))) {
    return 5;
  }
  if (!created) {
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
      DWORD error = ::GetLastError();
      return DosErrorFor(static_cast<int>(error), HostOperation::Write);
    }
  }
  int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) return 4;
  owned.Release();  // the descriptor holds it now
  KeepTextFile(file, slot, descriptor, device, inode);
  return 0;
}

// A final name that the native open would take for something else than one
// entry: a stream ("name:stream"), or a path.
bool PlainFinalName(const wchar_t* name, std::size_t length) {
  if (length == 0 || (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.'))
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (name[i] == L':' || name[i] == L'\\' || name[i] == L'/') return false;
  return true;
}

}  // namespace

uint16_t CreateTextFile(TextFile& file, std::string_view path) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  ResolvedPath resolved;
  wchar_t name[NameCapacity + 1];
  int length;
  uint16_t status = ResolveWideName(path, resolved, name, length, 3);
  if (status != 0) return status;
  if (!PlainFinalName(name, static_cast<std::size_t>(length))) {
    ReleaseResolved(resolved);
    return 5;
  }
  uint16_t opened = OpenRegularFile(file, slot, resolved.DirectoryHandle, name, static_cast<std::size_t>(length));
  ReleaseResolved(resolved);
  return opened;
}

uint16_t CreateHostTextFile(TextFile& file, std::string_view hostPath) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) return 3;
  // The directory part as the host resolves it (links on the way are the
  // host's), the final name below its handle.
  std::size_t separator = hostPath.find_last_of("\\/");
  std::string_view directory;
  std::string_view finalName;
  if (separator != std::string_view::npos) {
    directory = hostPath.substr(0, separator + 1);
    finalName = hostPath.substr(separator + 1);
  } else if (hostPath.size() >= 2 && hostPath[1] == ':') {
    directory = hostPath.substr(0, 2);
    finalName = hostPath.substr(2);
  } else {
    directory = ".";
    finalName = hostPath;
  }
  wchar_t name[NameCapacity + 1];
  int length = finalName.empty() ? -1 : WideFromUtf8(finalName, name, NameCapacity + 1);
  if (length <= 0) return 3;
  if (!PlainFinalName(name, static_cast<std::size_t>(length))) return 5;
  static wchar_t wideDirectory[WidePathCapacity + 1];
  if (!WideHostPath(directory, wideDirectory, WidePathCapacity + 1)) return 3;
  HANDLE parent = ::CreateFileW(wideDirectory, FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent == INVALID_HANDLE_VALUE) return DosErrorFor(static_cast<int>(::GetLastError()), HostOperation::Path);
  BY_HANDLE_FILE_INFORMATION facts;
  if (!::GetFileInformationByHandle(parent, &facts) || !(facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(parent);
    return 3;
  }
  uint16_t opened = OpenRegularFile(file, slot, parent, name, static_cast<std::size_t>(length));
  ::CloseHandle(parent);
  return opened;
}

uint16_t OpenStandardOutputText(TextFile& file) {
  int slot = TakeTextSlot(file);
  if (slot < 0) return 4;
  int descriptor = ::_dup(1);
  if (descriptor < 0) return 6;
  ::_setmode(descriptor, _O_BINARY);
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  uint64_t device = 0;
  uint64_t inode = 0;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !ReadHandleIdentity(handle, device, inode)) device = inode = 0;
  KeepTextFile(file, slot, descriptor, device, inode);
  return 0;
}

bool WriteTextBytes(int handle, const void* bytes, std::size_t size, int& error) {
  HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
  if (file == INVALID_HANDLE_VALUE) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, at, want, &written, nullptr)) {
      error = static_cast<int>(::GetLastError());
      return false;
    }
    if (written == 0) {
      error = ERROR_DISK_FULL;
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

int CloseTextHandle(int handle) {
  ::SetLastError(0);
  if (::_close(handle) == 0) return 0;
  DWORD error = ::GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_INVALID_HANDLE;
}
