// The plain console backend: no terminal control at all. Keys come from the
// input descriptor (decoded by the model as terminal bytes); when the process
// ends, the final screen goes to standard output (standard error while
// standard output carries the list) as UTF-8 text, so that a
// run in a pipe, a file or CI still shows what the PC's screen showed.
//
// Where a person may be reading (a terminal on standard output or, failing
// that, on standard error), the rows that changed are written there before
// every read, so that a question is seen before it is answered; with both
// redirected nothing but the final screen is written.
//
// The model reaches this backend through its table (PlainConsole) alone;
// the backend calls down into the model only to read the screen record.
#include <cstdio>

#include "platform/codepage.h"
#include "platform/console_backend.h"

namespace {

// Written by StartPlain only.
int ReaderFd = -1;  // the terminal a person may be reading, or -1

// One row as UTF-8 text without its trailing blanks, and a line end.
// Returns 0 or the host's error.
int WriteRow(int fd, int row) {
  // At most 80 glyphs of 3 bytes and the line end.
  char line[ScreenColumns * 4 + 2];
  std::size_t length = 0;
  int end = LastNonBlankColumn(row, false);
  for (int column = 1; column <= end; ++column)
    length += Cp437ToUtf8(Screen.Cells[row - 1][column - 1].Code, line + length);
  line[length++] = '\n';
  return WriteStreamText(fd, line, length);
}

bool StartPlain(ConsoleBackend) {
  ReaderFd = ReaderStream();
  return true;
}

void ShowPlain() {
  if (ReaderFd < 0 || !Screen.Changed) return;
  std::fflush(stdout);
  // A row that is blank now adds nothing to what the reader has seen.
  for (int row = 1; row <= ScreenRows; ++row) {
    if (!Screen.RowChanged[row - 1]) continue;
    Screen.RowChanged[row - 1] = false;
    if (LastNonBlankColumn(row, false) != 0) WriteRow(ReaderFd, row);
  }
  Screen.Changed = false;
}

void PlainBell() {
  if (ReaderFd >= 0) WriteStreamText(ReaderFd, "\a", 1);
}

int StopPlain() {
  std::fflush(stdout);
  int last = LastNonBlankRow(false);
  int error = 0;
  for (int row = 1; row <= last && error == 0; ++row) error = WriteRow(ScreenStream, row);
  return error;
}

// No terminal: nothing to suspend or resize, no mouse, no speaker.
void ServicePlainSignals() {}
bool PlainMouseReady() { return false; }
bool PlainSpeaker(int) { return false; }

}  // namespace

const ConsoleBackendTable PlainConsole = {
    StartPlain, ShowPlain, PlainBell, StopPlain, ServicePlainSignals, PlainMouseReady, PlainSpeaker,
};
