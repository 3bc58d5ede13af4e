#include "run/sequence.h"

#include "engine/counters.h"
#include "engine/log.h"
#include "engine/matching.h"
#include "engine/walk.h"
#include "params/install_dialog.h"
#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/environment.h"
#include "run/exit_handler.h"
#include "run/manual_entry.h"
#include "engine/age.h"
#include "params/store.h"
#include "run/run_state.h"
#include "screens/header_box.h"
#include "screens/info_screen.h"
#include "screens/panel.h"

namespace {

bool CommandContains(std::string_view what) { return CommandText.view().find(what) != std::string_view::npos; }

// The first drive of the command line must exist; otherwise a message for two
// seconds and the start drive instead. Later drives are not tested here.
void TestFirstDrive() {
  if (CurrentDrive.Length == 0) return;
  if (DiskSize(CurrentDrive.Chars[0] - 64) >= 0) return;
  SetForeground(ColourWarning);
  WriteChar(7);
  WriteText("  Invalid drive specified, using default...");
  WriteLineEnd();
  SetForeground(ColourText);
  Pause(2000);
  GotoXY(1, WhereY() - 1);
  CurrentDrive.Length = 0;
}

// The information screen and the install dialog end the run: the exit
// handler is taken out, the window is the whole screen, a calling program is
// waited for, and the process ends with exit code 0.
[[noreturn]] void EndAfterInfoScreen(ScreenPosition below) {
  RemoveExitHandler();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  GotoXY(below.Column, below.Row);
  CallerWait();
  GotoXY(below.Column, below.Row - 1);
  Halt(0);
}

[[noreturn]] void EndAfterInstallDialog() {
  RemoveExitHandler();
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  GotoXY(1, PanelOrigin.Row + 7);
  WriteLineEnd();
  CallerWait();
  Halt(0);
}

}  // namespace

void RunSequence() {
  TakeStartImage();
  StartConsole();
  // After the console starts, so that a full screen holds its lines until
  // the run ends.
  CheckStoredFilespecs();
  EnableBlink();
  InstallExitHandler();
  StartAttribute = GetAttribute();

  Check(GetCurrentDirectory(0, StartDirectory));
  SetText(WalkRoot, StartDirectory);
  ReadProgramPathAndHomeDrive();

  CommandText.Length = 0;
  if (GiveProgramItsName()) SetText(CommandText, "?");

  SetForeground(ColourText);
  SetBackground(0);
  WriteLineEnd();

  ResetRunCounters();
  ClearLogState();
  uint16_t dayOfWeek;
  GetDate(TodayDate.Year, TodayDate.Month, TodayDate.Day, dayOfWeek);
  SetText(CurrentDrive, StartDirectory.view().substr(0, 2));

  if (ParamCount() >= 1) {
    BuildCommandText();
    ApplyCommandSwitches();
    DriveSpecText first;
    if (FirstDrive(first)) SetText(CurrentDrive, first);
  }

  DrawHeaderBox(ReleaseTag.view(), VersionText.view());
  ApplyDaysSwitch();
  DrawParameterPanel(PanelOf(InitialParameters.Values));
  if (CommandContains("?")) EndAfterInfoScreen(ShowInfoScreen());
  CloseBox();
  if (CommandContains("/I")) {
    InstallDialog();
    EndAfterInstallDialog();
  }

  SetForeground(ColourText);
  WriteLineEnd();
  if (InitialParameters.Values.Manual) EnterFilespecs();

  int y = WhereY();
  SetWindow(2, y - 1, 78, y + 6);
  WriteLineEnd();

  TestFirstDrive();
  TakeStartTime();
  if (CurrentDrive.Length != 0) {
    SetText(WalkRoot, CurrentDrive);
    AppendText(WalkRoot, "\\");
  } else {
    SetText(WalkRoot, StartDirectory.view().substr(0, 3));
  }
  BuildExpandedSpecs();

  bool moreDrives = false;
  do {
    LogDriveHeader(CurrentDrive);
    WalkDrive(WalkRoot);
    DriveSpecText next;
    moreDrives = NextDrive(next);
    if (moreDrives) {
      SetText(CurrentDrive, next);
      SetText(WalkRoot, next);
      AppendText(WalkRoot, "\\");
    }
  } while (moreDrives);

  TakeElapsedTime();
  // The log's summary is written (and the log on the disk) before "Ready."
  // stands on the screen, so that a failed write ends the run without it.
  WriteLogSummary();
  GotoXY(1, WhereY());
  SetForeground(ColourFrame);
  WriteText("  Ready.  ");
  WriteScreenSummary();
  ClearToEndOfLine();

  SetForeground(ColourText);
  SetWindow(1, 1, ScreenColumns, ScreenRows);
  GotoXY(1, StartRow + 19);
  WriteLineEnd();
  SetAttribute(StartAttribute);
  CheckPath(ChangeDirectory(StartDirectory), StartDirectory);
  RemoveExitHandler();
  CallerWait();
  CloseLog();
  Halt(0);
}
