/*
 * Replaces the header's syntax row with a title, closes the frame below the panel and writes the
 * switch list in a window inside it. It relies on PanelOrigin as DrawHeaderBox left it, so it must
 * run instead of CloseBox, not after it.
 */
#include "screens/info_screen.h"

#include "platform/console.h"
#include "screens/header_box.h"

namespace {

// The notice at the start of the title row: exactly 23 characters, so that
// the title's last character stands on the frame's right border.
constexpr std::string_view NoticeText = "SWEEPO, free to copy.  ";
static_assert(NoticeText.size() == 23);
constexpr std::string_view TitleRest = "     more information: see SWEEPO.DOC.      ║";

struct HelpPiece {
  uint8_t Colour;
  std::string_view Text;
};

void WritePieces(std::initializer_list<HelpPiece> pieces) {
  for (const HelpPiece& piece : pieces) {
    SetForeground(piece.Colour);
    WriteText(piece.Text);
  }
}

}  // namespace

ScreenPosition ShowInfoScreen() {
  SetForeground(ColourFrame);
  // Ten rows above PanelOrigin is the third header row, and column 12 is where its syntax text
  // starts. The 23 + 45 characters of the title fill columns 12 to 79, border included.
  GotoXY(12, PanelOrigin.Row - 10);
  WriteText(NoticeText);
  WriteText(TitleRest);
  WriteLineEnd();

  GotoXY(1, PanelOrigin.Row);
  for (int row = 0; row < 11; ++row) {
    WriteFramedBlankRow();
    WriteLineEnd();
  }
  WriteBottomLine();
  WriteLineEnd();

  // Taken before SetWindow, since the caller uses the position with the window set to the whole
  // screen.
  int returnColumn = WhereX();
  int returnRow = WhereY();
  // Eleven blank rows and the bottom line were written, so 12 up is the first of them: with
  // returnRow 25 the window starts at row 13.
  GotoXY(4, WhereY() - 12);
  SetWindow(4, WhereY(), 78, returnRow);

  // The blanks indent the rule and the call also sets ColourFrame, in which WriteRepeated then
  // draws it.
  WritePieces({{ColourFrame, "   "}});
  WriteRepeated("─", 68);
  WriteLineEnd();
  WritePieces({{ColourText, "Syntax: SWEEPO [drive(s)] /[r|h|m|q|n|i|d:n] [-]  ?=Info"}});
  WriteLineEnd();
  WritePieces({{ColourFrame, "/r:"},
               {ColourText, " Delete readonly files.               "},
               {ColourFrame, "/h:"},
               {ColourText, " Delete hidden files.       "}});
  WriteLineEnd();
  WritePieces({{ColourFrame, "/m:"},
               {ColourText, " Add filespecs manually.              "},
               {ColourFrame, "/q:"},
               {ColourText, " Ask before every delete.     "}});
  WriteLineEnd();
  WritePieces({{ColourFrame, "/n:"}, {ColourText, " Delete files with length null Byte.      "}});
  WriteLineEnd();
  WritePieces({{ColourFrame, "/i:"}, {ColourText, " Install switches and filespecs as default values.   "}});
  WriteLineEnd();
  WritePieces({{ColourFrame, "/d:n :"},
               {ColourText, " Delete only files older than n days.    "},
               {ColourFrame, "-:"},
               {ColourText, " Deactivates switch."}});

  return ScreenPosition{static_cast<uint8_t>(returnColumn), static_cast<uint8_t>(returnRow)};
}
