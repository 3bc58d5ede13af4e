// The console's plain backend on Windows: keys and lines read from a pipe
// and from a file, the user break, and the final screen written to a
// redirected standard output as UTF-8 text. The in-process cases feed the
// model through a pipe of the C run-time; the final screen and the user
// break are read from a child: this test program itself, running one of
// the drivers at the end of this file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/handle_io.h"
#include "platform/process.h"
#include "windows_support.h"

namespace {

int inputPipe[2] = {-1, -1};

void CloseInput() {
  for (int& fd : inputPipe) {
    if (fd >= 0) ::_close(fd);
    fd = -1;
  }
}

void WriteInput(const std::string& bytes) {
  int error = 0;
  ASSERT_TRUE(WriteWhole(inputPipe[1], bytes.data(), bytes.size(), error)) << error;
}

void EndInput() {
  ::_close(inputPipe[1]);
  inputPipe[1] = -1;
}

// A fresh console on the plain backend reading a pipe that holds `bytes`;
// with `endOfInput` nothing follows them.
void StartWith(const std::string& bytes, bool endOfInput = false) {
  CloseInput();
  ASSERT_EQ(::_pipe(inputPipe, 4096, _O_BINARY), 0);
  WriteInput(bytes);
  if (endOfInput) EndInput();
  StartConsole(ConsoleBackend::Plain, inputPipe[0]);
}

std::string Line() {
  char line[80];
  return std::string(line, ReadLine(line, sizeof line));
}

TEST(PlainConsole, AnswersFromAPipeAreLinesWhateverTheirLineEnds) {
  // "y" with a carriage return and a line feed, "n" with a line feed alone:
  // two answers, then the end of input as Esc.
  StartWith("y\r\nn\n", true);
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(ReadKey(), 'n');
  EXPECT_EQ(ReadKey(), 27);
  // An answer is the whole line, its first key; Esc alone on a line is Esc.
  StartWith("no\r\n\x1b\r\nyes\n", true);
  EXPECT_EQ(ReadKey(), 'n');
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_EQ(ReadKey(), 27);
  StartWith("first\r\nsecond\nthird", true);
  EXPECT_EQ(Line(), "first");
  EXPECT_EQ(Line(), "second");
  EXPECT_EQ(Line(), "third");
  EXPECT_EQ(Line(), "");  // the end of input ends a line
  CloseInput();
}

TEST(PlainConsole, ExtendedKeysAndTheEscDelayFromAPipe) {
  StartWith("\x1b[6~\n\x1bOP\r\n");
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 81);  // PgDn
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 59);  // F1
  // A lone Esc with the pipe still open: the Esc key once no more comes.
  WriteInput("\x1b");
  EXPECT_EQ(ReadKey(), 27);
  CloseInput();
}

TEST(PlainConsole, AKeyReadWaitsForWhatComesLaterAndKeyPressedLeavesIt) {
  StartWith("");
  std::thread writer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int error = 0;
    WriteWhole(inputPipe[1], "q\n", 2, error);
  });
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'q');
  writer.join();
  // Input waiting is for the reads, never for the key-waiting test.
  WriteInput("x\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'x');
  CloseInput();
}

TEST(PlainConsole, KeysFromAFile) {
  ScratchTree tree;
  std::string path = tree.Path("keys.txt");
  MakeFile(path, "12 apples\r\nz\r\n");
  int file = ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(file, 0);
  StartConsole(ConsoleBackend::Plain, file);
  int64_t value = -1;
  EXPECT_EQ(ReadInteger(value), 0);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(ReadKey(), 27);
  ::_close(file);
}

// ---------------------------------------------------------------------------
// The host's reads and writes

TEST(HostIo, BytesGoAsTheyAreAndAReadAtAnOffsetLeavesThePosition) {
  ScratchTree tree;
  std::string path = tree.Path("bytes");
  // Opened in text mode: the writes still translate nothing.
  int file = ::_wopen(Wide(path).c_str(), _O_RDWR | _O_CREAT | _O_TEXT, _S_IREAD | _S_IWRITE);
  ASSERT_GE(file, 0);
  int error = 0;
  ASSERT_TRUE(WriteWhole(file, "one\ntwo\r\n\x1a three", 17, error));
  ASSERT_EQ(::_lseek(file, 0, SEEK_SET), 0);
  char buffer[32] = {};
  EXPECT_EQ(ReadSomeAt(file, buffer, 3, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "two");
  EXPECT_EQ(ReadSomeAt(file, buffer, 8, 40), 0);  // past the end
  EXPECT_EQ(ReadSome(file, buffer, sizeof buffer), 17);
  EXPECT_EQ(std::string(buffer, 17), std::string("one\ntwo\r\n\x1a three", 17));
  EXPECT_EQ(ReadSome(file, buffer, sizeof buffer), 0);
  ::_close(file);
  EXPECT_EQ(ReadWholeFile(path), std::string("one\ntwo\r\n\x1a three", 17));

  // A pipe whose writer has gone has ended.
  int pipe[2];
  ASSERT_EQ(::_pipe(pipe, 256, _O_BINARY), 0);
  ::_close(pipe[1]);
  EXPECT_EQ(ReadSome(pipe[0], buffer, sizeof buffer), 0);
  ::_close(pipe[0]);
}

// ---------------------------------------------------------------------------
// Drivers, run as children

std::string TestProgram() {
  wchar_t self[MAX_PATH + 1];
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  return Utf8(std::wstring(self, length));
}

ProgramResult RunDriver(const char* driver, const std::string& input) {
  ScratchTree folder;
  return RunProgram(TestProgram(),
                    std::string("--gtest_also_run_disabled_tests --gtest_filter=ConsoleDriver.DISABLED_") + driver,
                    folder.Root, input);
}

// What the child wrote after the test framework's own lines.
std::string FinalScreen(const std::string& output) {
  std::size_t start = output.find("[ RUN      ]");
  if (start == std::string::npos) return output;
  start = output.find('\n', start);
  return start == std::string::npos ? std::string() : output.substr(start + 1);
}

TEST(PlainConsole, TheFinalScreenGoesToStandardOutputAsUtf8Text) {
  ProgramResult result = RunDriver("Answer", "y\r\nmy line\r\n");
  EXPECT_EQ(result.ExitCode, 0u) << result.Errors;
  // Each row without its trailing blanks, line feeds as they were written;
  // the glyphs of the PC's character set as their Unicode characters.
  EXPECT_EQ(FinalScreen(result.Output),
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x84 \xE2\x98\xBA\n"  // box corner, line, corner; Ä; face
            "key? y=121\n"
            "line? my line\n"
            "read: my line\n");
}

TEST(PlainConsole, CtrlCInALineReadIsAUserBreak) {
  ProgramResult result = RunDriver("Answer", "y\r\nmy\x03line\r\n");
  EXPECT_EQ(result.ExitCode, 255u) << result.Errors;
  EXPECT_EQ(FinalScreen(result.Output),
            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x84 \xE2\x98\xBA\n"
            "key? y=121\n"
            "line? my^C\n");
}

// The driver: a few rows, an answer to a key read, a line read, and the
// end of the run (the final screen is written when the process ends).
TEST(ConsoleDriver, DISABLED_Answer) {
  StartConsole();
  WriteText("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x84 ");
  WriteChar(1);
  WriteText("    ");
  WriteLineEnd();
  WriteText("key? ");
  uint8_t key = ReadKey();
  WriteChar(key);
  WriteText("=");
  WriteInteger(key);
  WriteLineEnd();
  WriteText("line? ");
  std::string line = Line();
  WriteText("read: " + line);
  WriteLineEnd();
  Halt(0);
}

}  // namespace
