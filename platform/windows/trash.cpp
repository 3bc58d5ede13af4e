// The Recycle Bin for --trash, through the shell's delete with undo.
//
// The shell deletes for good, silently, where a volume has no Recycle Bin
// (a network share, many removable drives), and wine's shell does so where
// the freedesktop trash's folders (files/ and info/ of the home trash) do
// not exist yet. So a file is handed to the shell only where the bin is
// known to take it: on Windows a fixed drive whose bin the shell can query;
// under wine a home trash with both folders. Afterwards the handle that was
// checked names the file's new place: it must lie in the bin ($Recycle.Bin
// of the volume; under wine the home trash's files/). A file gone from its
// name but not in the bin is a failed delete, never a silent one.
//
// SHFileOperationW is used rather than IFileOperation: it gives the same
// move with undo, needs no COM apartment, and is what wine carries out.
#include "platform/windows/trash.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/run_report.h"
#include "platform/trash.h"
#include "platform/windows/files.h"

namespace {

// Files moved into a bin. Written by RecycleCheckedFile.
uint32_t Moved = 0;
// Why the bin refused the file that ended the run. Written by Refuse.
char Refusal[4400];

constexpr std::size_t LongPath = 32768;
wchar_t FilePath[LongPath];
wchar_t MovedPath[LongPath];
wchar_t BinFiles[LongPath];
wchar_t KeepPath[LongPath];

void Refuse(const char* why) { std::snprintf(Refusal, sizeof Refusal, "%s", why); }

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool IsFolder(const wchar_t* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The home trash that wine's shell uses, as a DOS path without its last
// backslash: XDG_DATA_HOME's Trash where that is a host path, else the
// Trash below the home folder that wine gives a Windows program
// (WINEHOMEDIR, an NT path such as \??\Z:\home\ann). Wine passes no HOME
// to a Windows program, so HOME is never what its shell reads. False where
// wine names neither.
bool WineHomeTrash(wchar_t* trash) {
  using ToDos = wchar_t* (*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  char data[2048];
  DWORD got = ::GetEnvironmentVariableA("XDG_DATA_HOME", data, sizeof data);
  if (toDos != nullptr && got - 1u < sizeof data - 1 && data[0] == '/') {
    char unixTrash[2100];
    std::snprintf(unixTrash, sizeof unixTrash, "%s/Trash", data);
    wchar_t* dos = toDos(unixTrash);
    if (dos == nullptr) return false;
    bool fits = std::wcslen(dos) + 16 < LongPath;
    if (fits) std::swprintf(trash, LongPath, L"%ls", dos);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return fits;
  }
  wchar_t home[4096];
  got = ::GetEnvironmentVariableW(L"WINEHOMEDIR", home, 4096);
  if (got == 0 || got >= 4096) return false;
  // "\??\C:\..." is the DOS path "C:\..."; any other NT path keeps the
  // form that Win32 takes as it is.
  const wchar_t* path = home;
  const wchar_t* longForm = L"";
  if (std::wcsncmp(home, L"\\??\\", 4) == 0) {
    path = home + 4;
    if (!(path[0] != L'\0' && path[1] == L':')) longForm = L"\\\\?\\";
  }
  std::size_t end = std::wcslen(path);
  while (end > 0 && path[end - 1] == L'\\') --end;
  std::swprintf(trash, LongPath, L"%ls%.*ls\\.local\\share\\Trash", longForm, static_cast<int>(end), path);
  return true;
}

// Under wine: the files\ folder of wine's home trash into BinFiles, where
// it and info\ exist; else false, with the reason refused.
bool WineTrashFiles() {
  static wchar_t trash[LongPath];
  if (!WineHomeTrash(trash)) {
    Refuse("wine names no home trash for a Windows program (neither XDG_DATA_HOME nor WINEHOMEDIR), so the shell "
           "would delete for good");
    return false;
  }
  std::size_t length = std::wcslen(trash);
  std::swprintf(trash + length, LongPath - length, L"\\info");
  bool haveInfo = IsFolder(trash);
  std::swprintf(trash + length, LongPath - length, L"\\files");
  bool haveFiles = IsFolder(trash);
  if (haveInfo && haveFiles) {
    std::swprintf(BinFiles, LongPath, L"%ls\\", trash);
    return true;
  }
  trash[length] = L'\0';
  char where[3 * 1024];
  if (::WideCharToMultiByte(CP_UTF8, 0, trash, -1, where, sizeof where, nullptr, nullptr) <= 0) where[0] = '\0';
  const char* missing = !IsFolder(trash) ? "does not exist"
                        : !haveFiles && !haveInfo ? "has no files and info folders"
                        : !haveFiles             ? "has no files folder"
                                                 : "has no info folder";
  std::snprintf(Refusal, sizeof Refusal, "the home trash %s %s, so the shell would delete for good", where, missing);
  return false;
}

// The path of the open file without the \\?\ prefix; false where the shell
// cannot name it so (a network path).
bool PathOfHandle(HANDLE file, wchar_t* path) {
  DWORD n = ::GetFinalPathNameByHandleW(file, path, LongPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= LongPath) return false;
  if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) return false;
  if (std::wcsncmp(path, L"\\\\?\\", 4) == 0) std::wmemmove(path, path + 4, n - 4 + 1);
  return path[0] != L'\0' && path[1] == L':';
}

bool StartsWithIgnoringCase(const wchar_t* text, const wchar_t* start) {
  std::size_t n = std::wcslen(start);
  return ::CompareStringOrdinal(text, static_cast<int>(std::wcslen(text) < n ? std::wcslen(text) : n), start,
                                static_cast<int>(n), TRUE) == CSTR_EQUAL;
}

// The last name of `path` in UTF-8, for a message.
const char* Utf8Name(const wchar_t* path) {
  static char name[1024];
  const wchar_t* last = std::wcsrchr(path, L'\\');
  last = last != nullptr ? last + 1 : path;
  if (::WideCharToMultiByte(CP_UTF8, 0, last, -1, name, sizeof name, nullptr, nullptr) <= 0) name[0] = '\0';
  return name;
}

// Under wine: true when the home trash holds the name already. Wine's shell
// then removes the file for good instead.
bool NameInWineTrash(const wchar_t* name) {
  if (std::wcslen(BinFiles) + std::wcslen(name) + 16 >= LongPath) return true;
  std::swprintf(MovedPath, LongPath, L"%ls%ls", BinFiles, name);
  if (::GetFileAttributesW(MovedPath) != INVALID_FILE_ATTRIBUTES) return true;
  std::size_t folder = std::wcslen(BinFiles);
  // info\NAME.trashinfo beside files\.
  std::swprintf(MovedPath, LongPath, L"%.*ls..\\info\\%ls.trashinfo", static_cast<int>(folder), BinFiles, name);
  return ::GetFileAttributesW(MovedPath) != INVALID_FILE_ATTRIBUTES;
}

// True when the file at `path` is the file of `identity`, by its file
// index and size: the volume numbers of two wine drives differ even where
// both show one host folder, so a file moved from D: into a trash on Z:
// keeps its index and size only.
bool IsSameFile(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& identity) {
  HANDLE candidate = ::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
  if (candidate == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION facts;
  bool same = ::GetFileInformationByHandle(candidate, &facts) && facts.nFileIndexHigh == identity.nFileIndexHigh &&
              facts.nFileIndexLow == identity.nFileIndexLow && facts.nFileSizeHigh == identity.nFileSizeHigh &&
              facts.nFileSizeLow == identity.nFileSizeLow;
  ::CloseHandle(candidate);
  return same;
}

// After a move that did not reach the bin: the file keeps exactly one name.
// Where its own name still holds it, the second name goes; where its own
// name is gone, the second name is moved back into it; where another file
// took its name meanwhile, the second name stays. True when the file has
// its own name again.
bool SettleSecondName(bool kept, const BY_HANDLE_FILE_INFORMATION& identity) {
  if (IsSameFile(FilePath, identity)) {
    if (kept) ::DeleteFileW(KeepPath);
    return true;
  }
  if (!kept) return false;
  return ::MoveFileExW(KeepPath, FilePath, 0) != 0;
}

bool FoundInBin(const BY_HANDLE_FILE_INFORMATION& identity, const wchar_t* name) {
  std::size_t stem = 0;
  while (name[stem] != L'\0' && name[stem] != L'.') ++stem;
  if (stem == 0 || std::wcslen(BinFiles) + stem + 2 >= LongPath) return false;
  std::swprintf(MovedPath, LongPath, L"%ls%.*ls*", BinFiles, static_cast<int>(stem), name);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(MovedPath, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool same = false;
  std::size_t folder = std::wcslen(BinFiles);
  do {
    if (folder + std::wcslen(found.cFileName) + 1 >= LongPath) continue;
    std::swprintf(MovedPath, LongPath, L"%ls%ls", BinFiles, found.cFileName);
    same = IsSameFile(MovedPath, identity);
  } while (!same && ::FindNextFileW(search, &found));
  ::FindClose(search);
  return same;
}

// The facts of the folder at `path`, opened as itself.
bool FolderFacts(const wchar_t* path, BY_HANDLE_FILE_INFORMATION& facts) {
  HANDLE folder = ::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool read = ::GetFileInformationByHandle(folder, &facts) != 0;
  ::CloseHandle(folder);
  return read;
}

// The home trash of wine's shell, looked for once. Written by
// IsHostTrashFolder.
bool TrashLooked = false;
uint64_t TrashIndex = 0;  // 0: there is none
wchar_t TrashFolder[LongPath];

uint64_t IndexOf(const BY_HANDLE_FILE_INFORMATION& facts) {
  return (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

DWORD RecycleCheckedFile(HANDLE file) {
  if (!PathOfHandle(file, FilePath)) {
    Refuse("the file lies on a volume without a Recycle Bin (a network path)");
    return ERROR_ACCESS_DENIED;
  }
  // Where the bin is known to take the file.
  bool wine = UnderWine();
  if (wine) {
    if (!WineTrashFiles()) return ERROR_ACCESS_DENIED;
  } else {
    wchar_t root[4] = {FilePath[0], L':', L'\\', L'\0'};
    SHQUERYRBINFO bin{};
    bin.cbSize = sizeof bin;
    if (::GetDriveTypeW(root) != DRIVE_FIXED || ::SHQueryRecycleBinW(root, &bin) != S_OK) {
      Refuse("the file's volume has no Recycle Bin (not a fixed drive)");
      return ERROR_ACCESS_DENIED;
    }
    std::swprintf(BinFiles, LongPath, L"%lc:\\$Recycle.Bin\\", FilePath[0]);
  }
  BY_HANDLE_FILE_INFORMATION identity;
  if (!::GetFileInformationByHandle(file, &identity)) return ::GetLastError();
  std::size_t length = std::wcslen(FilePath);
  const wchar_t* name = FilePath + length;
  while (name > FilePath && name[-1] != L'\\') --name;
  if (wine && NameInWineTrash(name)) {
    Refuse("the trash holds a file of that name already, and wine's shell would delete the file for good");
    return ERROR_ACCESS_DENIED;
  }
  // A second name for the file while the shell works, so that a shell that
  // removes it for good after all (wine does, on a name its trash holds
  // already) cannot lose it: the file is put back from there.
  bool kept = length + 40 < LongPath;
  if (kept) {
    std::swprintf(KeepPath, LongPath, L"%ls.sweepo-keep-%lu", FilePath, static_cast<unsigned long>(::GetCurrentProcessId()));
    kept = ::CreateHardLinkW(KeepPath, FilePath, nullptr) != 0;
  }
  FilePath[length + 1] = L'\0';  // the list of names ends with an empty one
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = FilePath;
  operation.fFlags = FOF_ALLOWUNDO | FOF_NO_UI;
  int status = ::SHFileOperationW(&operation);
  FilePath[length] = L'\0';
  if (status != 0 || operation.fAnyOperationsAborted) {
    SettleSecondName(kept, identity);
    std::snprintf(Refusal, sizeof Refusal, "the shell's delete with undo failed (code %d)", status);
    return ERROR_ACCESS_DENIED;
  }
  // The file checked, by its handle, now in the bin.
  bool inBin = PathOfHandle(file, MovedPath) && StartsWithIgnoringCase(MovedPath, BinFiles);
  if (!inBin && !FoundInBin(identity, name)) {
    // A delete that the shell left pending until the last handle closes
    // (wine's, where its trash failed) is called off on this handle.
    FILE_DISPOSITION_INFO keep{FALSE};
    ::SetFileInformationByHandle(file, FileDispositionInfo, &keep, sizeof keep);
    bool stillThere = IsSameFile(FilePath, identity);
    bool named = SettleSecondName(kept, identity);
    if (stillThere) {
      Refuse("the shell left the file where it was and did not put it into the Recycle Bin");
    } else if (named) {
      Refuse("the shell removed the file without putting it into the Recycle Bin; it was put back");
    } else if (kept) {
      std::snprintf(Refusal, sizeof Refusal, "the shell did not put the file into the Recycle Bin; it is kept as %s",
                    Utf8Name(KeepPath));
    } else {
      Refuse("the shell removed the file without putting it into the Recycle Bin");
    }
    return ERROR_ACCESS_DENIED;
  }
  if (kept) ::DeleteFileW(KeepPath);
  ++Moved;
  return 0;
}

void WriteTrashReport(bool preview, uint32_t wouldMove) {
  if (preview) {
    std::fprintf(stderr, "sweepo: preview (--trash): nothing was moved to the Recycle Bin; %u file%s would be\n",
                 static_cast<unsigned>(wouldMove), wouldMove == 1 ? "" : "s");
    return;
  }
  if (Refusal[0] != '\0') {
    std::fputs("sweepo: --trash: ", stderr);
    PutSafely(Refusal);
    std::fputs("; the file is left where it was\n", stderr);
  }
  if (Moved == 0) {
    std::fputs("sweepo: --trash: no file was moved to the Recycle Bin\n", stderr);
    return;
  }
  std::fprintf(stderr,
               "sweepo: --trash: %u file%s moved to the Recycle Bin; restore with the Recycle Bin's Restore\n",
               static_cast<unsigned>(Moved), Moved == 1 ? "" : "s");
}

bool IsHostTrashFolder(HANDLE directory, const wchar_t* name, std::size_t length, uint64_t fileId) {
  if (!TrashLooked) {
    TrashLooked = true;
    BY_HANDLE_FILE_INFORMATION facts;
    if (UnderWine() && WineHomeTrash(TrashFolder) && FolderFacts(TrashFolder, facts)) TrashIndex = IndexOf(facts);
  }
  if (TrashIndex == 0 || (fileId != 0 && fileId != TrashIndex)) return false;
  // The same index on another drive may be another file system's folder:
  // the same folder also has the trash's times, read now.
  HostHandle candidate;
  if (OpenBelow(directory, name, length, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_OPEN, FILE_DIRECTORY_FILE, false, candidate.Handle) < 0)
    return false;
  BY_HANDLE_FILE_INFORMATION found;
  BY_HANDLE_FILE_INFORMATION trash;
  return ::GetFileInformationByHandle(candidate.Handle, &found) && FolderFacts(TrashFolder, trash) &&
         IndexOf(found) == IndexOf(trash) && SameTime(found.ftCreationTime, trash.ftCreationTime) &&
         SameTime(found.ftLastWriteTime, trash.ftLastWriteTime);
}
