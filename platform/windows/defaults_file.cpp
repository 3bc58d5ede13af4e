// The user's defaults file on Windows: below %APPDATA%, never through a
// reparse point, and only when the user alone (with the system and the
// administrators, who may change any file) may change it.
#include <windows.h>
#include <aclapi.h>

#include <cstring>

#include "platform/process_host.h"
#include "platform/windows/win32.h"

namespace {

// The store or read in progress. Written by the steps below only.
struct DefaultsStore {
  wchar_t Folder[WidePathCapacity + 1];  // with a final backslash
  wchar_t File[WidePathCapacity + 1];
  wchar_t Lock[WidePathCapacity + 1];
  wchar_t Copy[WidePathCapacity + 1];
  // INVALID_HANDLE_VALUE here means that no lock is held; EndDefaultsStore goes by it.
  HANDLE LockHandle = INVALID_HANDLE_VALUE;
  bool CopyMade = false;  // Copy names a copy not yet in place
};
// One state for the whole process: OpenDefaultsFolder fills in the names that the later steps use,
// so it comes first and two stores cannot overlap.
DefaultsStore Defaults;

// `name` behind the folder, into `path`.
bool InFolder(const wchar_t* name, wchar_t (&path)[WidePathCapacity + 1]) {
  std::size_t folder = std::wcslen(Defaults.Folder), length = std::wcslen(name);
  // A sum equal to WidePathCapacity still fits, as the arrays hold one more for the ending null.
  // On false `path` is left as it was.
  if (folder + length > WidePathCapacity) return false;
  std::wmemcpy(path, Defaults.Folder, folder);
  std::wmemcpy(path + folder, name, length + 1);
  return true;
}

// The user this process runs as.
alignas(8) uint8_t UserBuffer[256];
// The SID returned lies inside UserBuffer, so it is not to be freed and the next call overwrites
// it. Null when the token cannot be opened or read.
PSID ProcessUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD needed = 0;
  // A SID takes at most 68 bytes and follows a TOKEN_USER of 16 on 64-bit Windows, so 256 bytes
  // are enough.
  bool known = ::GetTokenInformation(token, TokenUser, UserBuffer, sizeof UserBuffer, &needed) != 0;
  ::CloseHandle(token);
  return known ? reinterpret_cast<TOKEN_USER*>(UserBuffer)->User.Sid : nullptr;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

// Who may change what `handle` is: its owner must be the user (or the
// administrators, whom an elevated user's files belong to, where the user
// is one of them), and no one but the user, the system, the administrators
// and the owner of new files may be granted a write.
DefaultsFault OwnedAlone(HANDLE handle, bool folder, int& hostError) {
  // `owner` and `dacl` point into `descriptor`, which therefore is freed only after the last look
  // at them.
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    hostError = static_cast<int>(error);
    return DefaultsFault::HostError;
  }
  PSID user = ProcessUser();
  DefaultsFault fault = DefaultsFault::None;
  // Stays FALSE if the membership check fails, so a file of the administrators is then refused.
  BOOL administrator = FALSE;
  if (owner != nullptr && IsWellKnown(owner, WinBuiltinAdministratorsSid))
    ::CheckTokenMembership(nullptr, owner, &administrator);
  // An unknown user or owner counts as a foreign one: what cannot be established is refused.
  if (user == nullptr || owner == nullptr || (!::EqualSid(owner, user) && !administrator))
    fault = folder ? DefaultsFault::FolderOtherOwner : DefaultsFault::OtherOwner;
  // On a folder the first two bits mean adding files and subfolders. The right to delete counts
  // because it lets another file take the name, and WRITE_DAC and WRITE_OWNER because their holder
  // can grant himself the rest.
  constexpr DWORD Writes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE |
                           GENERIC_WRITE | GENERIC_ALL;
  // No list at all grants everyone everything.
  bool open = dacl == nullptr;
  // An owner fault found above goes first and skips the list. A list that is present but empty
  // grants nobody anything, so it passes, unlike a null one.
  for (DWORD i = 0; fault == DefaultsFault::None && !open && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    auto* header = static_cast<ACE_HEADER*>(entry);
    // An inherit-only entry does not apply to this object, only to what is made below it.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & Writes) == 0) continue;
    // The SID is stored in the entry itself, beginning at SidStart, so its address is the SID.
    PSID sid = &allowed->SidStart;
    if ((user != nullptr && ::EqualSid(sid, user)) || IsWellKnown(sid, WinLocalSystemSid) ||
        IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinCreatorOwnerSid))
      continue;
    open = true;
  }
  if (fault == DefaultsFault::None && open)
    fault = folder ? DefaultsFault::FolderOpenToOthers : DefaultsFault::OpenToOthers;
  ::LocalFree(descriptor);
  return fault;
}

// Makes the folder `path` (UTF-8) unless it is there; 0 or the Win32 error.
// It takes the protection of %APPDATA%, the user's own.
DWORD MakeFolder(std::string_view path) {
  static wchar_t wide[WidePathCapacity + 1];
  if (!WideHostPath(path, wide, WidePathCapacity + 1)) return ERROR_FILENAME_EXCED_RANGE;
  // The error is the same when a plain file has the name; OpenDefaultsFolder finds that out later
  // from the attributes.
  if (::CreateDirectoryW(wide, nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return ::GetLastError();
}

}  // namespace

bool UserConfigFolder(PathText& folder) {
  static wchar_t wide[WidePathCapacity + 1];
  // One UTF-16 unit gives at most 3 bytes of UTF-8; a surrogate pair gives 4 for its two units.
  static char text[3 * WidePathCapacity + 1];
  DWORD length = ::GetEnvironmentVariableW(L"APPDATA", wide, WidePathCapacity + 1);
  // 0 is an unset or empty variable. When the buffer is too small the call returns the size needed
  // with the null, which is at least WidePathCapacity + 2, so the second test catches it.
  if (length == 0 || length > WidePathCapacity) return false;
  // Only a whole path: a relative one would name another folder in every
  // working directory.
  bool absolute = (length >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/')) ||
                  (length >= 2 && wide[0] == L'\\' && wide[1] == L'\\');
  if (!absolute) return false;
  int bytes = Utf8FromWide(wide, length, text, sizeof text);
  return bytes > 0 && SetText(folder, std::string_view(text, static_cast<std::size_t>(bytes)));
}

DefaultsFault OpenDefaultsFolder(std::string_view config, std::string_view folder, bool create, int& hostError) {
  hostError = 0;
  // Cleared before anything can fail, so that EndDefaultsStore does not delete a copy named by an
  // earlier store.
  Defaults.CopyMade = false;
  Defaults.Folder[0] = L'\0';
  if (create) {
    // The outer folder goes first, because CreateDirectoryW makes just the last part of a path.
    DWORD error = MakeFolder(config);
    if (error == 0) error = MakeFolder(folder);
    if (error != 0) {
      hostError = static_cast<int>(error);
      return DefaultsFault::HostError;
    }
  }
  // Given one place less than the array has, so that the backslash added below still fits.
  if (!WideHostPath(folder, Defaults.Folder, WidePathCapacity)) {
    hostError = ERROR_FILENAME_EXCED_RANGE;
    return DefaultsFault::HostError;
  }
  std::size_t length = std::wcslen(Defaults.Folder);
  if (length == 0 || Defaults.Folder[length - 1] != L'\\') {
    Defaults.Folder[length] = L'\\';
    Defaults.Folder[length + 1] = L'\0';
  }
  // Backup semantics are needed to open a folder at all. With the reparse flag a link is opened
  // itself instead of its target, so the attribute test below can see it. READ_CONTROL is for
  // OwnedAlone, which reads the owner and the access list.
  HANDLE handle = ::CreateFileW(Defaults.Folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // Without `create` a missing folder is an ordinary answer and leaves hostError 0; after
    // MakeFolder it is an error.
    if (!create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return DefaultsFault::Absent;
    hostError = static_cast<int>(error);
    return DefaultsFault::HostError;
  }
  BY_HANDLE_FILE_INFORMATION facts;
  DefaultsFault fault = DefaultsFault::None;
  if (!::GetFileInformationByHandle(handle, &facts)) {
    hostError = static_cast<int>(::GetLastError());
    fault = DefaultsFault::HostError;
  } else if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
             (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fault = DefaultsFault::FolderNotFolder;
  } else {
    fault = OwnedAlone(handle, true, hostError);
  }
  ::CloseHandle(handle);
  if (fault == DefaultsFault::None && (!InFolder(L"defaults", Defaults.File) || !InFolder(L".sweepo-lock", Defaults.Lock))) {
    hostError = ERROR_FILENAME_EXCED_RANGE;
    fault = DefaultsFault::HostError;
  }
  return fault;
}

// Attributes, owner and contents are all taken through one handle, so they belong to the same file
// even if the name is given to another meanwhile.
DefaultsFault ReadDefaultsBytes(uint8_t* bytes, std::size_t capacity, uint64_t& size, int& hostError) {
  hostError = 0;
  size = 0;
  HANDLE file = ::CreateFileW(Defaults.File, GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return DefaultsFault::Absent;
    hostError = static_cast<int>(error);
    return DefaultsFault::HostError;
  }
  BY_HANDLE_FILE_INFORMATION facts;
  DefaultsFault fault = DefaultsFault::None;
  if (!::GetFileInformationByHandle(file, &facts)) {
    hostError = static_cast<int>(::GetLastError());
    fault = DefaultsFault::HostError;
  } else if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    fault = DefaultsFault::Link;
  } else if ((facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(file) != FILE_TYPE_DISK) {
    fault = DefaultsFault::NotRegular;
  } else {
    fault = OwnedAlone(file, false, hostError);
  }
  if (fault == DefaultsFault::None) {
    // `size` is the file's full size, though no more than `capacity` bytes are read. With a
    // capacity of 4096 and a file of 5000 bytes, 4096 are read and `size` is 5000, by which the
    // caller can tell that the rest is missing.
    size = (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
    std::size_t want = size < capacity ? static_cast<std::size_t>(size) : capacity;
    std::size_t done = 0;
    while (done < want) {
      DWORD got = 0;
      if (!::ReadFile(file, bytes + done, static_cast<DWORD>(want - done), &got, nullptr)) {
        hostError = static_cast<int>(::GetLastError());
        fault = DefaultsFault::HostError;
        break;
      }
      // The file became shorter after its size was taken; `size` drops to the bytes really read.
      if (got == 0) {
        size = done;
        break;
      }
      done += got;
    }
  }
  ::CloseHandle(file);
  return fault;
}

StoreLock LockDefaultsFolder() {
  // A file of the folder that one store at a time may hold open; it goes
  // when its holder closes it, also when the holder is killed.
  Defaults.LockHandle = ::CreateFileW(Defaults.Lock, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // The share mode of 0 is the lock: while this handle is open, another open of the file fails.
  if (Defaults.LockHandle != INVALID_HANDLE_VALUE) return StoreLock::Taken;
  DWORD error = ::GetLastError();
  // A second opener gets a sharing violation, or access denied while the file's deletion is
  // pending. Both mean Busy, after a short wait, so a caller may simply try again; other errors
  // mean that no lock can be had here.
  if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return StoreLock::Absent;
  ::Sleep(10);
  return StoreLock::Busy;
}

int WriteDefaultsCopy(const uint8_t* bytes, std::size_t length) {
  RemoveStoreLeftovers(Defaults.Folder);
  HANDLE copy = INVALID_HANDLE_VALUE;
  // Returned as it stands if not even the first name can be formed.
  DWORD error = ERROR_CANNOT_MAKE;
  for (int attempt = 0; attempt < 100 && copy == INVALID_HANDLE_VALUE; ++attempt) {
    if (!StoreCopyPath(Defaults.Folder, attempt, Defaults.Copy)) break;
    // CREATE_NEW fails on a name that exists, so nothing already there is overwritten; the loop
    // then takes the next attempt's name, up to 100. Any other error ends it at once.
    copy = ::CreateFileW(Defaults.Copy, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (copy == INVALID_HANDLE_VALUE) return static_cast<int>(error);
  // Set before the write, so that EndDefaultsStore also removes a copy that was written in part.
  Defaults.CopyMade = true;
  DWORD written = 0;
  error = 0;
  if (!::WriteFile(copy, bytes, static_cast<DWORD>(length), &written, nullptr)) error = ::GetLastError();
  else if (written != length) error = ERROR_DISK_FULL;
  // The data must be on the disk before RenameDefaultsCopy gives the copy its final name;
  // otherwise a crash could leave the new name with incomplete contents.
  if (error == 0 && !::FlushFileBuffers(copy)) error = ::GetLastError();
  // The copy was opened unshared, so it has to be closed before it can be renamed. An earlier
  // error is kept over one from closing.
  if (!::CloseHandle(copy) && error == 0) error = ::GetLastError();
  return static_cast<int>(error);
}

int RenameDefaultsCopy() {
  // Readers find the old file or the new one under the name, as the copy replaces it by a rename
  // within one folder. On failure CopyMade stays true and EndDefaultsStore deletes the copy.
  if (!::MoveFileExW(Defaults.Copy, Defaults.File, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return static_cast<int>(::GetLastError());
  Defaults.CopyMade = false;
  return 0;
}

void EndDefaultsStore() {
  // The copy goes while the lock is still held, before another store can begin. Both marks are
  // reset, so a second call does nothing.
  if (Defaults.CopyMade) ::DeleteFileW(Defaults.Copy);
  Defaults.CopyMade = false;
  // Closing the handle also deletes the lock file, which was opened to be deleted on close.
  if (Defaults.LockHandle != INVALID_HANDLE_VALUE) ::CloseHandle(Defaults.LockHandle);
  Defaults.LockHandle = INVALID_HANDLE_VALUE;
}
