// Scratch trees and child processes for the Windows tests.
#include "windows_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {
// The initialiser runs before main, so the variable is already in this process's environment when
// a test starts a child that inherits it.
[[maybe_unused]] const bool AppDataSet = ::SetEnvironmentVariableA("APPDATA", NoAppData) != 0;
}  // namespace

// Two calls: the first, with no buffer, returns the length in wide characters, and the second
// fills a string of that size. The explicit byte count keeps a terminator out of the result. Empty
// text returns early because the conversion rejects a length of 0.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int count = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int count = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string utf8(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), count, nullptr, nullptr);
  return utf8;
}

namespace {

std::wstring Long(const std::string& path) { return L"\\\\?\\" + Wide(path); }

// Goes depth first, since RemoveDirectoryW only removes an empty folder. The caller passes the
// folder already prefixed by Long, and the paths built below it keep that prefix.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // In a do-while, continue still evaluates the condition, so the search moves on to the next
      // entry.
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A junction or folder link is removed as a link and never entered; going into it would
      // delete files outside the tree.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(path);
      } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(path.c_str());
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(folder.c_str());
}

// Shared by trees and redirection files alike, and atomic, so two threads never get the same
// number.
std::atomic<unsigned> ScratchCount{0};

// The temporary folder is TMPDIR's where it is set, as for the tests of the
// other hosts: under wine a host path, named as wine names it. Set as TMP
// and TEMP for this process and the programs it starts, before any test.
const bool TemporaryFolderSet = [] {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') return false;
  std::wstring path;
  if (folder[0] == '/') {
    using DosName = wchar_t*(__cdecl*)(const char*);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // Wine's kernel32 exports this function and Windows' own does not. Without it a path starting
    // with "/" cannot be translated, and TMP and TEMP stay as they were.
    FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    if (found == nullptr) return false;
    DosName name;
    std::memcpy(&name, &found, sizeof name);
    wchar_t* dos = name(folder);
    if (dos == nullptr) return false;
    // The name is copied first, because the returned buffer belongs to the process heap and is
    // freed next.
    path = dos;
    ::HeapFree(::GetProcessHeap(), 0, dos);
  } else {
    path = Wide(folder);
  }
  ::SetEnvironmentVariableW(L"TMP", path.c_str());
  ::SetEnvironmentVariableW(L"TEMP", path.c_str());
  return true;
}();

// Only composes a name and creates nothing. GetTempPathW looks at TMP first, which is how the
// folder set above takes effect, and its result ends in a backslash, so none is added here. A name
// ends like "sweepo-test-1234-1a2b3c-0.tree".
std::string TempFileName(const char* what) {
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  std::ostringstream name;
  // The process's id and start: under wine a new server gives out the same
  // ids again, and a folder that an earlier run left must not be taken.
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  name << Utf8(temp) << "sweepo-test-" << ::GetCurrentProcessId() << "-" << std::hex << created.dwLowDateTime
       << std::dec << "-" << ScratchCount++ << "." << what;
  return name.str();
}

}  // namespace

ScratchTree::ScratchTree() {
  Root = TempFileName("tree");
  // An expectation rather than an assertion, as gtest's fatal assertions return from the function
  // and cannot be used in a constructor.
  EXPECT_TRUE(::CreateDirectoryW(Long(Root).c_str(), nullptr)) << Root;
}

ScratchTree::~ScratchTree() { RemoveTree(Long(Root)); }

std::string ScratchTree::Path(const std::string& relative) const {
  std::string path = Root + "\\" + relative;
  // Needed because Long's prefix makes Windows take "/" literally instead of as a separator.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Creates each level from the top down. The search starts at 3 to skip the drive root: "C:\a\b"
// finds the backslash at 4 and makes "C:\a", then finds none and makes the whole path. Results are
// ignored because levels that already exist fail harmlessly.
void MakeFolder(const std::string& path) {
  std::size_t from = 3;
  for (;;) {
    std::size_t slash = path.find('\\', from);
    ::CreateDirectoryW(Long(path.substr(0, slash)).c_str(), nullptr);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
}

void MakeFile(const std::string& path, const std::string& bytes, DWORD attributes) {
  std::size_t slash = path.rfind('\\');
  if (slash != std::string::npos) MakeFolder(path.substr(0, slash));
  HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  if (!bytes.empty()) ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // For empty content nothing is written and the count stays 0, so the comparison still holds.
  ASSERT_EQ(written, bytes.size());
  if (attributes != 0) {
    ASSERT_TRUE(::SetFileAttributesW(Long(path).c_str(), attributes)) << path;
  }
}

// True for folders as well as files.
bool Exists(const std::string& path) {
  return ::GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened gives the same empty string as an empty file. Sharing is fully
// open, so a handle another process still holds for writing does not by itself block the read.
std::string ReadWholeFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD count = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.append(buffer, count);
  ::CloseHandle(file);
  return bytes;
}

void AgeFile(const std::string& path, int days) {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER when;
  when.LowPart = now.dwLowDateTime;
  when.HighPart = now.dwHighDateTime;
  // File times count units of 100 ns, so one day is 864,000,000,000 of them. The 64-bit union lets
  // the subtraction borrow across the two halves.
  when.QuadPart -= static_cast<ULONGLONG>(days) * 24ULL * 3600ULL * 10000000ULL;
  FILETIME then{when.LowPart, when.HighPart};
  DWORD attributes = ::GetFileAttributesW(Long(path).c_str());
  ::SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  // The backup flag is what lets CreateFileW open a folder, so folders can be aged too.
  HANDLE file = ::CreateFileW(Long(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  ::SetFileTime(file, nullptr, nullptr, &then);
  ::CloseHandle(file);
  ::SetFileAttributesW(Long(path).c_str(), attributes);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream each(text);
  // A final line end adds no empty line, but blank lines within are kept: "a\r\n\r\nb\r\n" gives
  // "a", "" and "b".
  for (std::string line; std::getline(each, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A folder that cannot be searched gives an empty list, just like an empty one.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = Utf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

std::string LocalWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return "";
  // The conversion applies the daylight saving rule for the file's own date, not today's offset.
  SYSTEMTIME universal, local;
  ::FileTimeToSystemTime(&data.ftLastWriteTime, &universal);
  ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond);
  return text;
}

// The streams go to files instead of pipes, so the program cannot block on a full pipe and no
// thread has to drain it. If it cannot be started, the expectation fails and the exit code stays
// 0.
ProgramResult RunProgram(const std::string& program, const std::string& arguments, const std::string& directory,
                         const std::string& input, DWORD timeoutMs) {
  ProgramResult result;
  std::string inputPath = TempFileName("in");
  std::string outputPath = TempFileName("out");
  std::string errorPath = TempFileName("err");
  MakeFile(inputPath, input);
  // The inheritable handles live only while this start holds the lock: a
  // program started meanwhile by another thread would inherit them too and
  // keep the files from being removed.
  static std::mutex starting;
  std::unique_lock<std::mutex> startLock(starting);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = ::CreateFileW(Wide(inputPath).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
  HANDLE err = ::CreateFileW(Wide(errorPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                             nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence a modifiable string. With no separate
  // application name, the first token names the program, and the quotes keep a path with spaces
  // whole.
  std::wstring commandLine = L"\"" + Wide(program) + L"\" " + Wide(arguments);
  std::wstring folder = Wide(directory);
  BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &start, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  startLock.unlock();
  EXPECT_TRUE(started) << "cannot start " << program << " (error " << ::GetLastError() << ")";
  if (started) {
    // Termination is asynchronous, so the second wait makes sure the process is gone before its
    // files are read and deleted. The failure is not fatal: output written up to then is still
    // returned.
    if (::WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 0xDEAD);
      ::WaitForSingleObject(process.hProcess, INFINITE);
      ADD_FAILURE() << program << " " << arguments << ": did not end within " << timeoutMs << " ms";
    }
    ::GetExitCodeProcess(process.hProcess, &result.ExitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  result.Output = ReadWholeFile(outputPath);
  result.Errors = ReadWholeFile(errorPath);
  ::DeleteFileW(Wide(inputPath).c_str());
  ::DeleteFileW(Wide(outputPath).c_str());
  ::DeleteFileW(Wide(errorPath).c_str());
  return result;
}

std::string SweepoProgram() {
  wchar_t self[MAX_PATH + 1];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  std::wstring path(self, length);
  // Keeps the folder with its backslash: "C:\build\tests.exe" gives "C:\build\sweepo.exe".
  return Utf8(path.substr(0, path.rfind(L'\\') + 1)) + "sweepo.exe";
}

ProgramResult RunSweepo(const std::string& tree, const std::string& parameters, const std::string& input) {
  // The quotes allow spaces in the tree's path. It should not end in a backslash, which would
  // escape the closing quote under the usual C runtime parsing; ScratchTree's Root has none.
  return RunProgram(SweepoProgram(), "--drive \"C=" + tree + "\" " + parameters, tree, input);
}
