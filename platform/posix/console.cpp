// The console's host calls on a POSIX host: the user-break signals, the
// keyboard's bytes read with poll and read, the monotonic clock, the sleeps
// of a pause and the standard streams. Below the terminal backend
// (console_terminal.cpp), which calls CatchSignal and the streams' writes
// here and chooses itself; nothing here calls the backend.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/handle_io.h"

namespace {

// Written by KeepStandardStreamsOpen only.
bool ClosedAtStart[3] = {false, false, false};

// The handlers only set flags.
void OnBreakSignal(int) {
  BreakSignal = 1;
  SignalPending = 1;
}

// True when the plain backend's keyboard is a terminal that has hung up
// (its settings can no longer be read). A terminal still there has merely
// given the end of input (Ctrl-D); a pipe or a file is no terminal at all.
bool KeyboardHungUp(int fd) {
  struct termios settings;
  return ::tcgetattr(fd, &settings) != 0 && errno == EIO;
}

}  // namespace

void CatchSignal(int signal, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read or sleep wakes up
  ::sigaction(signal, &action, nullptr);
}

void CatchUserBreaks() {
  CatchSignal(SIGINT, OnBreakSignal);
  CatchSignal(SIGTERM, OnBreakSignal);
  CatchSignal(SIGHUP, OnBreakSignal);
  // Output to a pipe whose reader has gone is a failed write, not the end of
  // the process.
  CatchSignal(SIGPIPE, SIG_IGN);
}

void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    ClosedAtStart[fd] = true;
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && ClosedAtStart[fd]; }

KeyboardRead ReadKeyboard(int fd, bool terminal, uint8_t* bytes, std::size_t capacity, int timeoutMs,
                          std::size_t& count) {
  count = 0;
  struct pollfd poller = {fd, POLLIN, 0};
  if (::poll(&poller, 1, timeoutMs) <= 0) return KeyboardRead::Nothing;
  ssize_t got = ::read(fd, bytes, capacity);
  if (got > 0) {
    count = static_cast<std::size_t>(got);
    return KeyboardRead::Bytes;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return KeyboardRead::Nothing;
  return terminal || KeyboardHungUp(fd) ? KeyboardRead::HungUp : KeyboardRead::End;
}

uint64_t PreciseMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void PauseSlice(uint64_t milliseconds) {
  // A signal that comes just before the sleep waits at most this long.
  if (milliseconds > 50) milliseconds = 50;
  struct timespec slice = {0, static_cast<long>(milliseconds) * 1000000L};
  ::nanosleep(&slice, nullptr);
}

int ReaderStream() { return ScreenStream == 1 && ::isatty(1) ? 1 : ::isatty(2) ? 2 : -1; }

int WriteStreamText(int fd, const char* text, std::size_t length) {
  int error = 0;
  return WriteWhole(fd, text, length, error) ? 0 : error;
}
