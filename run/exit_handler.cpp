/*
 * Hooks ExitHandler into the end of the process; when it runs, it writes the abort report in the
 * frame, then restores the console and the start directory. InstallExitHandler and
 * RemoveExitHandler share the saved earlier procedure, so installing must come first.
 */
#include "run/exit_handler.h"

#include "platform/console.h"
#include "platform/files.h"
#include "run/environment.h"
#include "run/run_state.h"
#include "screens/header_box.h"

uint8_t StartAttribute = 7;

namespace {
// The exit procedure that was in place before ours. Written by
// InstallExitHandler.
ExitProcedure PreviousExitProcedure = nullptr;
}

void InstallExitHandler() {
  // Read before it is replaced; the other way round ExitHandler would be saved as its own
  // predecessor.
  PreviousExitProcedure = GetExitProcedure();
  SetExitProcedure(ExitHandler);
}

void RemoveExitHandler() { SetExitProcedure(PreviousExitProcedure); }

void WriteHexWord(uint16_t value) {
  for (int i = 0; i < 4; ++i) {
    // The top digit goes out first and the shift brings up the next: 0x1A2F prints 1, A, 2, F.
    int digit = (value >> 12) & 0xF;
    WriteChar(static_cast<uint8_t>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    value = static_cast<uint16_t>(value << 4);
  }
}

void ExitHandler(uint16_t exitCode, ErrorLocation where) {
  SetForeground(ColourFrame);
  GotoXY(3, WhereY() - 1);
  WriteText("  Aborted!");
  ClearToEndOfLine();
  WriteLineEnd();
  WriteLineEnd();
  if (exitCode == 150) {
    WriteChar(7);
    WriteText("   Disk is write protected !!");
  } else if (exitCode == 255) {
    Tone(220);
    Pause(200);
    Silence();
  } else {
    WriteChar(7);
    WriteText("   Error ");
    WriteInteger(exitCode);
    WriteText(" at PgmCtr: ");
    WriteHexWord(where.Segment);
    WriteText(":");
    WriteHexWord(where.Offset);
    WriteText(".");
    WriteLineEnd();
  }
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  GotoXY(1, PanelOrigin.Row + 7);
  WriteLineEnd();
  SetAttribute(StartAttribute);
  // A failure here ends the process at once with its own code.
  if (StartDirectory.Length != 0) CheckPath(ChangeDirectory(StartDirectory), StartDirectory);
  // Taken out before the wait, so that an end during CallerWait does not run this report again.
  RemoveExitHandler();
  CallerWait();
}
