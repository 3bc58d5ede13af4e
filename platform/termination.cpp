// Termination through the exit procedure, alike on every host: every end of
// the process comes here, and the report on standard error is its last
// text. What the host itself is asked is in process_host.h.
#include "platform/process.h"

#include <cstdio>
#include <iterator>

#include "platform/process_host.h"
#include "platform/run_report.h"
#include "platform/source_files.h"
#include "platform/textfiles.h"

namespace {

ExitProcedure InstalledExit = nullptr;
ConsoleShutdown InstalledShutdown = nullptr;  // written by SetConsoleShutdown only
bool ExitRunning = false;
bool Ending = false;

[[noreturn]] void EndProcess(uint16_t exitCode) {
  if (!Ending) {
    Ending = true;
    WriteOutUnloggedDeletes();
    FlushTextFiles();
    // The final screen tells the caller what the run did: one that could not
    // be written (a full disk, a reader gone) is a failed write, once the log
    // and the list are complete. An earlier failure keeps its own code.
    int screenError = InstalledShutdown != nullptr ? InstalledShutdown() : 0;
    if (screenError != 0 && exitCode == 0) exitCode = 101;
    WriteRunReport(exitCode, screenError);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  EndHostProcess(exitCode);
}

[[noreturn]] void Terminate(uint16_t exitCode, ErrorLocation where) {
  // Ended again while an exit procedure runs (or while the process ends):
  // at once, with the new code.
  if (ExitRunning || Ending) EndProcess(exitCode);
  ExitRunning = true;
  while (InstalledExit != nullptr) {
    ExitProcedure procedure = InstalledExit;
    InstalledExit = nullptr;
    procedure(exitCode, where);
  }
  EndProcess(exitCode);
}

// The source files are named with "/" on every host (the compiler is given
// them so).
bool EndsWithFile(std::string_view path, std::string_view entry) {
  if (path.size() < entry.size() || path.substr(path.size() - entry.size()) != entry) return false;
  return path.size() == entry.size() || path[path.size() - entry.size() - 1] == '/' ||
         path[path.size() - entry.size() - 1] == '\\';
}

}  // namespace

void EndBeforeStart(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  EndHostProcess(static_cast<uint16_t>(exitCode));
}

ExitProcedure GetExitProcedure() { return InstalledExit; }
void SetExitProcedure(ExitProcedure procedure) { InstalledExit = procedure; }
void SetConsoleShutdown(ConsoleShutdown shutdown) { InstalledShutdown = shutdown; }

void Halt(uint16_t exitCode) { Terminate(exitCode, ErrorLocation{}); }

void RunError(uint16_t exitCode, SourcePlace where) { Terminate(exitCode, LocationOf(where)); }

ErrorLocation LocationOf(SourcePlace where) {
  std::string_view file = where.File;
  uint16_t segment = 0xFFFF;
  for (std::size_t i = 0; i < std::size(SourceFileTable); ++i) {
    if (EndsWithFile(file, SourceFileTable[i])) {
      segment = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  uint32_t line = where.Line;
  return ErrorLocation{segment, static_cast<uint16_t>(line > 0xFFFF ? 0xFFFF : line)};
}
