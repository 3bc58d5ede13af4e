#include "run/environment.h"

#include "params/store.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

void ReadProgramPathAndHomeDrive() {
  Check(ReadProgramPath(ProgramPath));
  int drive = DriveHoldingHostPath(ProgramPath);
  HomeDrive = drive > 0 ? static_cast<uint8_t>(drive - 1) : NoHomeDrive;
}

bool GiveProgramItsName() {
  std::string_view path = ProgramPath;
  if (HasProperProgramName(path)) return false;
  std::size_t nameStart = ProgramNameStart(path);
  std::string_view proper = ProperProgramName();
  // The new name must fit the path before the file is renamed.
  if (nameStart + proper.size() > ProgramPath.capacity()) RunError(201);
  // A preview renames nothing; it ends at the information screen as the
  // run would, and the report names the rename.
  if (PreviewOnly()) {
    NoteRenameInPreview(path, proper);
    return true;
  }
  uint16_t status = RenameProgramFile(path, proper);
  if (status != 0) {
    NoteFailedRename(status, path, proper);
    RunError(status);
  }
  TruncateText(ProgramPath, nameStart);
  AppendText(ProgramPath, proper);
  return true;
}

void CallerWait() {
  // Only a terminal can answer the wait; without one nobody would end it.
  if (!CallerCheck() || !ConsoleIsTerminal()) return;
  WriteText("   Press any key or button to return to calling program...");
  uint16_t buttons = 0, column = 0, row = 0;
  while (buttons == 0 && !KeyPressed()) {
    if (MousePresent()) MouseStatus(buttons, column, row);
    // A short pause between polls keeps the wait from taking a whole
    // processor while it waits for the user.
    if (buttons == 0) Pause(10);
  }
  if (KeyPressed()) ReadKey();
  GotoXY(1, WhereY());
  WriteText("", 70);
  GotoXY(1, WhereY());
}
