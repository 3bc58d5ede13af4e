#include "screens/viewer.h"

#include <cstring>

#include "screens/screen_text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screens/header_box.h"

namespace {

// The control characters that the viewer shows as character 4, so that a
// file's bell, backspaces, tabs, line ends and escapes do not act on the
// screen.
bool IsViewerControlCharacter(uint8_t code) {
  switch (code) {
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 27:
      return true;
    default:
      return false;
  }
}

struct SaveAreaRecord {
  uint8_t Screen[ScreenBufferSize];
  int Column;
  int Row;
  WindowRect Window;
};
// The screen, cursor and window under the viewer. Written by SaveScreen;
// RestoreScreen puts them back.
SaveAreaRecord SaveArea;

constexpr std::size_t PageSize = 600;
constexpr uint8_t Diamond = 4;

void DrawFrame(std::string_view name) {
  WriteText("╔");
  WriteRepeated("═", 11);
  WriteText(" View: ");
  // A name wider than the title's 12 columns shows its end after "...".
  WriteTextThatFits(name, 12, 12);
  WriteText(" ");
  WriteRepeated("═", 10);
  WriteText("╗");
  for (int row = 0; row < 16; ++row) {
    WriteText("║");
    WriteRepeated(" ", 41);
    WriteText("║");
  }
  WriteText("╚");
  WriteRepeated("═", 11);
  WriteText(" <Page");
  WriteChar(25);
  WriteText("> ═══ <esc> ");
  WriteRepeated("═", 11);
  WriteText("╝");
}

// Waits for PgDn (or "Q") or Esc; PgDn at the end of the file only beeps.
uint8_t ReadPageKey(bool endOfFile) {
  for (;;) {
    uint8_t code = ReadKey();
    if (code == 0 || code == 224) code = ReadKey();
    if (code == 81 && endOfFile) {
      Tone(5000);
      Pause(100);
      Silence();
      continue;
    }
    if (code == 27 || code == 81) return code;
  }
}

// The DOS path of a failed file: the current directory and the name, as the
// report names every other failed file (the name alone says not where).
// Written by CheckViewedFile.
PathText FailedFilePath;

// Ends the run when `status` is not 0, naming the file by its DOS path.
void CheckViewedFile(uint16_t status, std::string_view name, SourcePlace where = SourcePlace::Here()) {
  if (status == 0) return;
  bool whole = GetCurrentDirectory(0, FailedFilePath) == 0 &&
               (FailedFilePath.view().ends_with('\\') || AppendChar(FailedFilePath, '\\')) &&
               AppendText(FailedFilePath, name);
  CheckPath(status, whole ? FailedFilePath.view() : name, where);
}

}  // namespace

void SaveScreen() {
  CopyScreenOut(SaveArea.Screen);
  SaveArea.Column = WhereX();
  SaveArea.Row = WhereY();
  SaveArea.Window = GetWindow();
}

void RestoreScreen() {
  CopyScreenIn(SaveArea.Screen);
  PutWindow(SaveArea.Window);
  GotoXY(SaveArea.Column, SaveArea.Row);
}

void ViewFile(std::string_view name) {
  ByteFile file;
  CheckViewedFile(OpenByteFile(file, name), name);
  bool endOfFile = false;

  SetWindow(19, 4, 61, 22);
  ClearWindow();
  DrawFrame(name);
  SetWindow(20, 5, 60, 20);
  ClearWindow();

  uint8_t page[PageSize];
  for (;;) {
    std::memset(page, ' ', PageSize);
    std::size_t count = 0;
    CheckViewedFile(ReadBlock(file, page, PageSize, count), name);
    if (count < PageSize) endOfFile = true;
    for (uint8_t& byte : page)
      if (IsViewerControlCharacter(byte)) byte = Diamond;
    for (uint8_t byte : page) WriteChar(byte);
    if (ReadPageKey(endOfFile) == 27) break;
  }
  CheckViewedFile(CloseByteFile(file), name);
}
