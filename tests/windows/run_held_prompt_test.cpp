// sweepo.exe held at its delete prompt while the test changes the tree.
// The prompt is the hold: its rows go to standard error, a console screen
// buffer of the test's own, before the answer is read from a pipe; once the
// test has read the question there, the program waits in that read. The
// test then changes the tree and only then writes the answer. What it
// changed was never checked, and nothing of it is deleted.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "host_shell.h"
#include "tests/support/expected_texts.h"
#include "windows_support.h"

namespace {

// sweepo.exe on `tree` as drive C, started in it, its answers from a pipe
// that the test writes, its rows before each read on a console buffer that
// no one else writes, its final screen in a file of `scratch`.
class HeldRun {
 public:
  HeldRun(const ScratchTree& tree, const std::string& parameters, const ScratchTree& scratch)
      : out_(scratch.Path("out.txt")) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Wine gives a console only to a program run in a terminal; the
    // runner gives the tests one.
    rows_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (rows_ == INVALID_HANDLE_VALUE) {
      rows_ = nullptr;
      return;
    }
    HANDLE read = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write_, &inherit, 0));
    ::SetHandleInformation(write_, HANDLE_FLAG_INHERIT, 0);
    HANDLE out = ::CreateFileW(Wide(out_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = read;
    start.hStdOutput = out;
    start.hStdError = rows_;
    std::wstring commandLine =
        L"\"" + Wide(SweepoProgram()) + L"\" --drive \"C=" + Wide(tree.Root) + L"\" " + Wide(parameters);
    std::wstring folder = Wide(tree.Root);
    started_ = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                &start, &process_) != 0;
    EXPECT_TRUE(started_) << "cannot start sweepo.exe (error " << ::GetLastError() << ")";
    ::CloseHandle(read);
    ::CloseHandle(out);
  }

  ~HeldRun() {
    if (write_ != nullptr) ::CloseHandle(write_);
    if (started_) {
      if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_.hProcess, 0xDEAD);
        ::WaitForSingleObject(process_.hProcess, INFINITE);
      }
      ::CloseHandle(process_.hThread);
      ::CloseHandle(process_.hProcess);
    }
    if (rows_ != nullptr) ::CloseHandle(rows_);
  }

  bool HaveConsole() const { return rows_ != nullptr; }
  bool Started() const { return started_; }

  // Everything the program wrote to its console buffer, row by row.
  std::string Rows() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(rows_, &info)) return "";
    std::string text;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      if (!::ReadConsoleOutputCharacterW(rows_, row.data(), static_cast<DWORD>(row.size()), {0, y}, &got)) break;
      std::wstring line = row.substr(0, got);
      line.erase(line.find_last_not_of(L' ') + 1);
      text += Utf8(line) + "\n";
    }
    return text;
  }

  // Waits until the program asks whether to delete a file; false when it
  // ended first or did not ask within a minute.
  bool WaitForPrompt() {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (Rows().find("DELETE (Y/N") != std::string::npos) return true;
      if (::WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0)
        return Rows().find("DELETE (Y/N") != std::string::npos;
    }
    return false;
  }

  void Answer(const std::string& lines) {
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(write_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr));
    EXPECT_EQ(written, lines.size());
  }

  // Ends the answers and waits for the program's end; Errors holds the
  // rows of its console buffer, where its standard error went.
  ProgramResult Finish() {
    ::CloseHandle(write_);
    write_ = nullptr;
    ProgramResult result;
    if (::WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.hProcess, 0xDEAD);
      ::WaitForSingleObject(process_.hProcess, INFINITE);
      ADD_FAILURE() << "sweepo.exe did not end within a minute";
    }
    ::GetExitCodeProcess(process_.hProcess, &result.ExitCode);
    result.Output = ReadWholeFile(out_);
    result.Errors = Rows();
    return result;
  }

 private:
  std::string out_;
  HANDLE rows_ = nullptr;
  HANDLE write_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// Saves `text` over the file at `path` by rename, as an editor does: a new
// file under the name, of the old one's size, write time and attributes,
// so that only its file index tells it from the file checked.
void SaveOverByRename(const std::string& path, const std::string& text) {
  WIN32_FILE_ATTRIBUTE_DATA old{};
  ASSERT_TRUE(::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &old));
  ASSERT_EQ(old.nFileSizeLow, text.size());
  std::string fresh = path + ".new";
  MakeFile(fresh, text);
  HANDLE file = ::CreateFileW(LongPath(fresh).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(::SetFileTime(file, &old.ftCreationTime, &old.ftLastAccessTime, &old.ftLastWriteTime));
  ::CloseHandle(file);
  ASSERT_TRUE(::SetFileAttributesW(LongPath(fresh).c_str(), old.dwFileAttributes));
  ASSERT_TRUE(::MoveFileExW(LongPath(fresh).c_str(), LongPath(path).c_str(), MOVEFILE_REPLACE_EXISTING))
      << ::GetLastError();
  WIN32_FILE_ATTRIBUTE_DATA now{};
  ASSERT_TRUE(::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &now));
  ASSERT_EQ(now.nFileSizeLow, old.nFileSizeLow);
  ASSERT_EQ(now.dwFileAttributes, old.dwFileAttributes);
  ASSERT_EQ(::CompareFileTime(&now.ftLastWriteTime, &old.ftLastWriteTime), 0);
}

}  // namespace

// The one matching file is saved over by rename while its prompt waits:
// the file answered Y is another file now, never checked, and stays.
TEST(WindowsHeldPrompt, AFileSavedOverByRenameWhileThePromptWaitsIsKept) {
  ScratchTree tree, scratch;
  MakeFile(tree.Path("sub\\held.bak"), "old text");
  HeldRun run(tree, "/Q C:", scratch);
  if (!run.HaveConsole()) GTEST_SKIP() << "no console: wine gives one only to a program run in a terminal";
  ASSERT_TRUE(run.Started());
  if (!run.WaitForPrompt()) FAIL() << "no prompt\n" << run.Finish().Errors;
  SaveOverByRename(tree.Path("sub\\held.bak"), "new text");
  run.Answer("y\n");
  ProgramResult r = run.Finish();
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
  EXPECT_EQ(ReadWholeFile(tree.Path("sub\\held.bak")), "new text") << r.Output;
  EXPECT_NE(r.Output.find(golden::FilesRow(0)), std::string::npos) << r.Output;
}

// While the prompt of A\B\a.bak waits, A is moved out of the drive's root
// and a new A with the same names is made in its place. The host lists
// names in order without case: after the held file come B's subdirectory C
// and A's d.bak. The moved tree is noticed at the answer: the walks of B
// and A end there, and no file of the moved tree nor of the new one is
// deleted or offered.
TEST(WindowsHeldPrompt, ADirectoryMovedOutOfTheTreeWhileThePromptWaitsIsLeft) {
  ScratchTree tree, outside, scratch;
  const char* files[] = {"A/B/a.bak", "A/B/C/c.bak", "A/d.bak"};
  for (const char* file : files) MakeFile(tree.Path(file), file);
  ASSERT_EQ(NamesIn(tree.Path("A/B")), (std::vector<std::string>{"a.bak", "C"}));
  ASSERT_EQ(NamesIn(tree.Path("A")), (std::vector<std::string>{"B", "d.bak"}));
  std::string unixTree = UnixPath(tree.Root), unixOutside = UnixPath(outside.Root);
  if (unixTree.empty() || unixOutside.empty()) GTEST_SKIP() << "not below wine";
  HeldRun run(tree, "/Q C:", scratch);
  if (!run.HaveConsole()) GTEST_SKIP() << "no console: wine gives one only to a program run in a terminal";
  ASSERT_TRUE(run.Started());
  if (!run.WaitForPrompt()) FAIL() << "no prompt\n" << run.Finish().Errors;
  ASSERT_NE(run.Rows().find("a.bak"), std::string::npos) << run.Rows();
  // Windows refuses to move a directory that the walk holds; the system
  // below wine moves it all the same, as another program there would.
  ASSERT_TRUE(HostShell(unixTree, "mv A '" + unixOutside + "/A'"));
  for (const char* file : files) MakeFile(tree.Path(file), "new");
  run.Answer("y\ny\ny\ny\n");
  ProgramResult r = run.Finish();
  for (const char* file : files) {
    EXPECT_EQ(ReadWholeFile(outside.Path(file)), file) << r.Output << r.Errors;
    EXPECT_EQ(ReadWholeFile(tree.Path(file)), "new") << file;
  }
  EXPECT_NE(r.Output.find(golden::FilesRow(0)), std::string::npos) << r.Output;
  // The refused-directory rows are cleared again before the next read, so
  // that the plain rows never show them: the walks' end shows in what is
  // offered no more.
  EXPECT_EQ(r.Errors.find("c.bak"), std::string::npos) << r.Errors;
  EXPECT_EQ(r.Errors.find("d.bak"), std::string::npos) << r.Errors;
  EXPECT_EQ(r.ExitCode, 0u) << r.Output << r.Errors;
}
