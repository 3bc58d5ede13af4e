#include "run/sequence.h"

#include "engine/counters.h"
#include "engine/log.h"
#include "engine/matching.h"
#include "engine/walk.h"
#include "params/install_dialog.h"
#include "params/panel_of.h"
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

namespace {

// What the parameters name must be there before anything is drawn or
// walked: a first drive that names no drive ends the run with 15 (a typo or
// a stick pulled would otherwise clean the start drive), a log that would be
// the list of deleted files with 2. Later drives are tested as the loop
// reaches them. False when the command line is not well formed: the run
// then ends on it when it is read (3, 106, 201), before any file is opened.
bool RefuseWhatNamesNothing() {
  if (ParamCount() == 0) return true;
  bool namesDrive = false;
  DriveSpecText drive;
  static PathText logPath;
  if (!ReadNamedPlaces(namesDrive, drive, logPath)) return false;
  if (namesDrive && drive.Length != 0 && !DriveExists(drive.Chars[0] - 64)) RefuseMissingFirstDrive(drive.Chars[0]);
  if (logPath.Length != 0 && IsDeletedList(logPath)) RefuseLogOnDeletedList(logPath);
  return true;
}

// True when the drive (letter and colon; empty: the start drive) can be
// walked; one that names no drive is noted for the report.
bool DriveToWalk(const DriveSpecText& drive) {
  if (drive.Length == 0 || DriveExists(drive.Chars[0] - 64)) return true;
  NoteDriveSkipped(drive.Chars[0]);
  return false;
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
  // The block to start with: the user's defaults file's where it is in use,
  // else the program file's. Whatever fills slots beyond it comes after the
  // check below.
  ReadStartParameters();
  bool wellFormed = RefuseWhatNamesNothing();
  // The stored filespecs are checked before the command line's take the
  // free slots behind them, and both before the console starts, so that a
  // refused one ends the run with nothing drawn.
  CheckStoredFilespecs();
  TakeGivenFilespecs();
  // Nothing is created or emptied before every check has passed: a refused
  // run leaves the list (and the log, opened with the command line's
  // switches) as they were.
  if (wellFormed) OpenDeletedListWhenChecked();
  StartConsole();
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
  if (CommandHolds("?")) EndAfterInfoScreen(ShowInfoScreen());
  CloseBox();
  if (CommandHolds("/I")) {
    InstallDialog();
    EndAfterInstallDialog();
  }

  SetForeground(ColourText);
  WriteLineEnd();
  if (InitialParameters.Values.Manual) EnterFilespecs();

  int y = WhereY();
  SetWindow(2, y - 1, 78, y + 6);
  WriteLineEnd();

  TakeStartTime();
  if (CurrentDrive.Length != 0) {
    SetText(WalkRoot, CurrentDrive);
    AppendText(WalkRoot, "\\");
  } else {
    SetText(WalkRoot, StartDirectory.view().substr(0, 3));
  }
  BuildExpandedSpecs();
  NoteDrivesBehindTheFirstColon();

  bool moreDrives = false;
  do {
    if (DriveToWalk(CurrentDrive)) {
      LogDriveHeader(CurrentDrive);
      WalkDrive(WalkRoot);
    }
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
  // 5 when files whose delete was refused were kept (--keep-going).
  Halt(CompletedRunCode());
}
