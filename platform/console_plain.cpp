// The plain console backend: no terminal control at all. Keys come from the
// input descriptor (decoded by the model as terminal bytes); when the process
// ends, the final screen goes to standard output as UTF-8 text, so that a
// run in a pipe, a file or CI still shows what the PC's screen showed.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/console_backend.h"

namespace {

void WriteAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t done = ::write(1, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;  // standard output has gone: nothing more can be shown
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

}  // namespace

void StartPlain() {}

void StopPlain() {
  std::fflush(stdout);
  int last = LastNonBlankRow(false);
  // One row: at most 80 glyphs of 3 bytes and the line end.
  char line[ScreenColumns * 4 + 2];
  for (int row = 1; row <= last; ++row) {
    std::size_t length = 0;
    int end = LastNonBlankColumn(row, false);
    for (int column = 1; column <= end; ++column)
      length += Cp437ToUtf8(Screen.Cells[row - 1][column - 1].Code, line + length);
    line[length++] = '\n';
    WriteAll(line, length);
  }
}
