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

namespace {

// Files moved into a bin. Written by RecycleCheckedFile.
uint32_t Moved = 0;
// Why the bin refused the file that ended the run. Written by Refuse.
char Refusal[160];

constexpr std::size_t LongPath = 32768;
wchar_t FilePath[LongPath];
wchar_t MovedPath[LongPath];
wchar_t BinFiles[LongPath];

void Refuse(const char* why) { std::snprintf(Refusal, sizeof Refusal, "%s", why); }

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool IsFolder(const wchar_t* path) {
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Under wine: the files/ folder of the host's home trash as a DOS path,
// where it and info/ exist.
bool WineTrashFiles() {
  using ToDos = wchar_t* (*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return false;
  char trash[4096];
  char data[2048];
  char home[2048];
  if (::GetEnvironmentVariableA("XDG_DATA_HOME", data, sizeof data) - 1u < sizeof data - 1 && data[0] == '/') {
    std::snprintf(trash, sizeof trash, "%s/Trash", data);
  } else if (::GetEnvironmentVariableA("HOME", home, sizeof home) - 1u < sizeof home - 1 && home[0] == '/') {
    std::snprintf(trash, sizeof trash, "%s/.local/share/Trash", home);
  } else {
    return false;
  }
  char info[4200];
  std::snprintf(info, sizeof info, "%s/info", trash);
  wchar_t* dosInfo = toDos(info);
  bool haveInfo = dosInfo != nullptr && IsFolder(dosInfo);
  if (dosInfo != nullptr) ::HeapFree(::GetProcessHeap(), 0, dosInfo);
  std::snprintf(info, sizeof info, "%s/files", trash);
  wchar_t* dosFiles = toDos(info);
  if (dosFiles == nullptr) return false;
  bool ok = haveInfo && IsFolder(dosFiles) && std::wcslen(dosFiles) + 2 < LongPath;
  if (ok) std::swprintf(BinFiles, LongPath, L"%ls\\", dosFiles);
  ::HeapFree(::GetProcessHeap(), 0, dosFiles);
  return ok;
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

}  // namespace

DWORD RecycleCheckedFile(HANDLE file) {
  if (!PathOfHandle(file, FilePath)) {
    Refuse("the file lies on a volume without a Recycle Bin (a network path)");
    return ERROR_ACCESS_DENIED;
  }
  // Where the bin is known to take the file.
  bool wine = UnderWine();
  if (wine) {
    if (!WineTrashFiles()) {
      Refuse("the home trash has no files and info folders, so the shell would delete for good");
      return ERROR_ACCESS_DENIED;
    }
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
  std::size_t length = std::wcslen(FilePath);
  FilePath[length + 1] = L'\0';  // the list of names ends with an empty one
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = FilePath;
  operation.fFlags = FOF_ALLOWUNDO | FOF_NO_UI;
  int status = ::SHFileOperationW(&operation);
  if (status != 0 || operation.fAnyOperationsAborted) {
    Refuse("the shell's delete with undo failed");
    return status != 0 && status < 0x70 ? static_cast<DWORD>(status) : ERROR_ACCESS_DENIED;
  }
  // The file checked, by its handle, now in the bin.
  if (!PathOfHandle(file, MovedPath) || !StartsWithIgnoringCase(MovedPath, BinFiles)) {
    FilePath[length] = L'\0';
    bool stillThere = ::GetFileAttributesW(FilePath) != INVALID_FILE_ATTRIBUTES;
    Refuse(stillThere ? "the shell did not move the file checked into the Recycle Bin"
                      : "the shell removed the file without putting it into the Recycle Bin");
    return ERROR_ACCESS_DENIED;
  }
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
