#include "engine/prompt.h"

#include "screens/screen_text.h"
#include "platform/console.h"
#include "screens/viewer.h"

namespace {

// The information line starts in column 5 and must end before the walk
// area's last column (77), so that it never wraps onto the prompt's rows.
constexpr std::size_t InformationColumns = 77 - 4 - 1;

std::size_t DecimalDigits(uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

void WriteEntryName(std::string_view name, CalendarDate date, uint64_t size) {
  std::size_t rest = 2 + DecimalDigits(date.Day) + 1 + DecimalDigits(date.Month) + 1 + DecimalDigits(date.Year) + 2 +
                     DecimalDigits(size) + 6;
  std::size_t room = InformationColumns > rest + 12 ? InformationColumns - rest : 12;
  WriteTextThatFits(name, room, 12);
}

}  // namespace

bool ConfirmDelete(std::string_view name, CalendarDate date, uint64_t size) {
  GotoXY(5, WhereY() + 2);
  Tone(3000);
  Pause(10);
  Silence();

  WriteEntryName(name, date, size);
  WriteText(", ");
  WriteInteger(date.Day);
  WriteText(".");
  WriteInteger(date.Month);
  WriteText(".");
  WriteInteger(date.Year);
  WriteText(", ");
  WriteInteger(static_cast<int64_t>(size));
  WriteText(" Bytes");
  WriteLineEnd();

  GotoXY(5, WhereY());
  WriteLineEnd();

  SetForeground(ColourName);
  WriteText("                      DELETE (");
  SetForeground(ColourRejected);
  WriteText("Y/N");
  SetForeground(ColourName);
  WriteText(", F3 to view file contents) ?");
  ClearToEndOfLine();

  uint8_t code;
  for (;;) {
    SetForeground(ColourText);
    code = ReadKey();
    // Ctrl-C is a user break: the run ends through the exit handler with
    // 255, never with the 0 of a run that completed.
    if (code == 3) UserBreak();
    if (code == 0) code = ReadKey();
    if (code != 61) break;
    SaveScreen();
    ViewFile(name);
    RestoreScreen();
  }

  int row = WhereY();
  GotoXY(3, row);
  ClearToEndOfLine();
  GotoXY(3, row - 1);
  ClearToEndOfLine();
  GotoXY(3, row - 2);
  ClearToEndOfLine();
  GotoXY(3, row - 4);

  if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
  return code == 'Y';
}
