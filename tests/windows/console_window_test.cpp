// The console backend seen from outside: a child (this test program running
// the driver at the end of this file) in a console of its own, its keys put
// into that console's input and its screen read back from the console's
// buffers, as a person at the console window would type and see them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/process.h"
#include "windows_support.h"

namespace {

std::string TestProgram() {
  wchar_t self[MAX_PATH + 1];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  return Utf8(std::wstring(self, length));
}

// A child sharing this process's console, with the console as its
// standard streams. Wine gives a process a console only when it runs in a
// terminal (and no console to a child started with a new one), so the test
// needs one there.
bool HaveConsole() {
  HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  bool usable = output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode);
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  return usable;
}

struct ConsoleChild {
  PROCESS_INFORMATION Process{};
  HANDLE Input = INVALID_HANDLE_VALUE;
  bool Started = false;

  // With `outputPath`, standard output goes to that file instead.
  explicit ConsoleChild(const char* driver, const std::string& outputPath = "") {
    std::wstring commandLine = L"\"" + Wide(TestProgram()) +
                               L"\" --gtest_also_run_disabled_tests --gtest_filter=ConsoleDriver.DISABLED_" +
                               Wide(driver);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!outputPath.empty())
      file = ::CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                           nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = file != INVALID_HANDLE_VALUE ? file : out;
    start.hStdError = out;
    Started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                               nullptr, nullptr, &start, &Process) != 0;
    if (!Started) ADD_FAILURE() << "cannot start the child (error " << ::GetLastError() << ")";
    ::CloseHandle(in);
    ::CloseHandle(out);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    Input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  }

  ~ConsoleChild() {
    if (Process.hProcess != nullptr) {
      if (::WaitForSingleObject(Process.hProcess, 0) != WAIT_OBJECT_0) ::TerminateProcess(Process.hProcess, 0xDEAD);
      ::CloseHandle(Process.hThread);
      ::CloseHandle(Process.hProcess);
    }
    if (Input != INVALID_HANDLE_VALUE) ::CloseHandle(Input);
  }

  // The console's active buffer: 25 rows of 80 columns, the characters and
  // the attributes, from the top or, where the cursor stands lower, up to
  // the cursor's row.
  bool ReadScreen(std::wstring (&text)[ScreenRows], WORD (&attributes)[ScreenRows][ScreenColumns]) {
    HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    static CHAR_INFO cells[ScreenRows * ScreenColumns];
    CONSOLE_SCREEN_BUFFER_INFO info;
    SHORT top = 0;
    if (::GetConsoleScreenBufferInfo(output, &info) && info.dwCursorPosition.Y >= ScreenRows)
      top = static_cast<SHORT>(info.dwCursorPosition.Y - ScreenRows + 1);
    SMALL_RECT area = {0, top, ScreenColumns - 1, static_cast<SHORT>(top + ScreenRows - 1)};
    BOOL read = ::ReadConsoleOutputW(output, cells, {ScreenColumns, ScreenRows}, {0, 0}, &area);
    ::CloseHandle(output);
    if (!read) return false;
    for (int row = 0; row < ScreenRows; ++row) {
      text[row].clear();
      for (int column = 0; column < ScreenColumns; ++column) {
        text[row] += cells[row * ScreenColumns + column].Char.UnicodeChar;
        attributes[row][column] = cells[row * ScreenColumns + column].Attributes;
      }
    }
    return true;
  }

  // Waits until some row of the active buffer holds `wanted`; its row, or -1.
  int WaitForText(const std::wstring& wanted, DWORD timeoutMs = 10000) {
    std::wstring text[ScreenRows];
    WORD attributes[ScreenRows][ScreenColumns];
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
      if (ReadScreen(text, attributes))
        for (int row = 0; row < ScreenRows; ++row)
          if (text[row].find(wanted) != std::wstring::npos) return row;
      ::Sleep(20);
    }
    return -1;
  }

  void Mouse(DWORD buttons, SHORT column, SHORT row) {
    INPUT_RECORD record = {};
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwMousePosition = {column, row};
    DWORD written = 0;
    EXPECT_TRUE(::WriteConsoleInputW(Input, &record, 1, &written)) << ::GetLastError();
  }

  void Key(WORD virtualKey, WORD scan, wchar_t character, DWORD held = 0) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      key.bKeyDown = i == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = virtualKey;
      key.wVirtualScanCode = scan;
      key.uChar.UnicodeChar = character;
      key.dwControlKeyState = held;
    }
    DWORD written = 0;
    EXPECT_TRUE(::WriteConsoleInputW(Input, records, 2, &written)) << ::GetLastError();
  }

  DWORD Wait(DWORD timeoutMs = 10000) {
    DWORD code = 0xDEAD;
    if (::WaitForSingleObject(Process.hProcess, timeoutMs) == WAIT_OBJECT_0) ::GetExitCodeProcess(Process.hProcess, &code);
    return code;
  }
};

TEST(ConsoleWindow, KeysWithTheirScanCodesColoursAndTheFinalScreen) {
  if (!HaveConsole()) GTEST_SKIP() << "no console: wine gives one only to a program run in a terminal";
  ConsoleChild child("Window");
  ASSERT_TRUE(child.Started);
  ASSERT_GE(child.WaitForText(L"key?"), 0) << "the child's screen never showed its prompt";
  std::wstring text[ScreenRows];
  WORD attributes[ScreenRows][ScreenColumns];
  ASSERT_TRUE(child.ReadScreen(text, attributes));
  // The model at the buffer's top left, glyphs and attributes as the PC's.
  EXPECT_EQ(text[0].substr(0, 12), L"terminal \u2554\u2550\u263A");
  EXPECT_EQ(attributes[0][9], 10);          // light green
  EXPECT_EQ(text[1].substr(0, 4), L"warn");
  EXPECT_EQ(attributes[1][0], 138);         // blinking light green: bright background
  child.Key(VK_F6, 64, 0, SHIFT_PRESSED);   // Shift-F6
  child.Key('2', 3, L'2', LEFT_ALT_PRESSED);  // Alt-2
  child.Key('C', 46, 3, LEFT_CTRL_PRESSED);   // Ctrl-C: a key for a key read
  child.Key(VK_RETURN, 28, L'\r');
  EXPECT_GE(child.WaitForText(L"keys 0 89 0 121 3 13"), 0);
  EXPECT_EQ(child.Wait(), 0u);
  // The user's buffer again, with the final screen written into it.
  ASSERT_TRUE(child.ReadScreen(text, attributes));
  int row = child.WaitForText(L"keys 0 89 0 121 3 13", 2000);
  ASSERT_GE(row, 3);
  EXPECT_EQ(text[row - 3].substr(0, 12), L"terminal \u2554\u2550\u263A");
  EXPECT_EQ(attributes[row - 3][9], 10);
  EXPECT_EQ(text[row - 2].substr(0, 5), L"warn ");
  EXPECT_EQ(attributes[row - 2][0], 138);
  EXPECT_EQ(text[row - 1].substr(0, 6), L"key?  ");
}

TEST(ConsoleWindow, ThePlainBackendReadsLinesFromTheConsoleWhenOutputIsAFile) {
  if (!HaveConsole()) GTEST_SKIP() << "no console: wine gives one only to a program run in a terminal";
  ScratchTree folder;
  std::string output = folder.Path("screen.txt");
  {
    ConsoleChild child("Answer", output);
    ASSERT_TRUE(child.Started);
    // The question is shown on standard error, the console, before it is
    // answered; the answers are lines of the console's own line editing.
    ASSERT_GE(child.WaitForText(L"key?"), 0);
    child.Key('Y', 21, L'y');
    child.Key(VK_RETURN, 28, L'\r');
    ASSERT_GE(child.WaitForText(L"line?"), 0);
    for (wchar_t c : std::wstring(L"my line")) child.Key(0, 0, c);
    child.Key(VK_RETURN, 28, L'\r');
    EXPECT_EQ(child.Wait(), 0u);
  }
  std::string screen = ReadWholeFile(output);
  std::size_t start = screen.find("[ RUN      ]");
  ASSERT_NE(start, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.find('\n', start) + 1),
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x84 \xE2\x98\xBA\n"
            "key? y=121\n"
            "line? my line\n"
            "read: my line\n");
}

// This process goes on when the break meant for the child reaches it too.
BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

TEST(ConsoleWindow, MouseButtonsAndAUserBreak) {
  if (!HaveConsole()) GTEST_SKIP() << "no console: wine gives one only to a program run in a terminal";
  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  DWORD modeBefore = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &modeBefore));
  {
    ConsoleChild child("Break");
    ASSERT_TRUE(child.Started);
    ASSERT_GE(child.WaitForText(L"click?"), 0);
    child.Mouse(RIGHTMOST_BUTTON_PRESSED, 11, 4);
    ASSERT_GE(child.WaitForText(L"buttons 2 at 12 5"), 0);
    ASSERT_GE(child.WaitForText(L"break?"), 0);
    // Ctrl-Break to the child's process group, where the console passes
    // it on (wine's does not: then Ctrl-C typed into the line read). Either
    // ends the run with "^C" and exit code 255.
    ::SetConsoleCtrlHandler(KeepRunning, TRUE);
    if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.Process.dwProcessId)) {
      std::printf("(the console sends no Ctrl-Break: Ctrl-C typed instead)\n");
      child.Key('C', 46, 3, LEFT_CTRL_PRESSED);
    }
    EXPECT_EQ(child.Wait(), 255u);
    EXPECT_GE(child.WaitForText(L"break?^C", 2000), 0);
  }
  // The console's input as it was before the run.
  DWORD modeAfter = 0;
  ASSERT_TRUE(::GetConsoleMode(input, &modeAfter));
  EXPECT_EQ(modeAfter, modeBefore);
  ::CloseHandle(input);
}

// The driver: colours, a key read of four keys, the end of the run.
TEST(ConsoleDriver, DISABLED_Window) {
  StartConsole();
  EnableBlink();
  WriteText(ConsoleIsTerminal() ? "terminal " : "plain ");
  SetForeground(10);
  WriteText("\xE2\x95\x94\xE2\x95\x90\xE2\x98\xBA");
  WriteLineEnd();
  SetAttribute(138);
  WriteText("warn");
  SetAttribute(ColourText);
  WriteLineEnd();
  WriteText("key? ");
  char line[80];
  std::size_t length = 0;
  for (int i = 0; i < 6; ++i) {
    uint8_t code = ReadKey();
    length += static_cast<std::size_t>(std::snprintf(line + length, sizeof line - length, " %d", code));
  }
  WriteLineEnd();
  WriteText("keys");
  WriteText(std::string_view(line, length));
  WriteLineEnd();
  Halt(0);
}

// The driver: the mouse's buttons, then a line read that a break ends.
TEST(ConsoleDriver, DISABLED_Break) {
  StartConsole();
  WriteText("click? ");
  uint16_t buttons = 0, column = 0, row = 0;
  for (int waited = 0; buttons == 0 && waited < 10000; waited += 10) {
    MouseStatus(buttons, column, row);
    if (buttons == 0) Pause(10);
  }
  WriteText("buttons ");
  WriteInteger(buttons);
  WriteText(" at ");
  WriteInteger(column);
  WriteText(" ");
  WriteInteger(row);
  WriteLineEnd();
  WriteText("break?");
  char line[20];
  ReadLine(line, sizeof line);
  WriteText("no break");
  Halt(0);
}

}  // namespace
