/*
 * Draws the frame row by row from the cursor, without positioning, so the cursor must stand in
 * column 1. DrawHeaderBox comes first and records the anchors; CloseBox continues from the row
 * below it and moves the anchor inside the frame.
 */
#include "screens/header_box.h"

#include "platform/console.h"

uint8_t StartRow;
ScreenPosition PanelOrigin;

namespace {

constexpr std::string_view ProgramName = "SWEEPO";
constexpr std::string_view Description = "Delete files in all directories of drive(s)                 ";
constexpr std::string_view SyntaxLine =
    "Syntax: SWEEPO [Drive(s):] /[r|h|m|q|n|i|d:n]   ?=Info  (^C=Abort) ";
// Each text row must fill 79 columns: 2 + 6 + 3 + 60 + 1 for the mark + 6 for the tag + 1 here,
// and 2 + 6 + 3 + 67 + 1 in the syntax row. Both texts are plain ASCII, so bytes count as columns.
static_assert(Description.size() == 60);
static_assert(SyntaxLine.size() == 67);

void Piece(uint8_t colour, std::string_view text) {
  SetForeground(colour);
  WriteText(text);
}

}  // namespace

void WriteRepeated(std::string_view piece, int count) {
  for (int i = 0; i < count; ++i) WriteText(piece);
}

void WriteFramedBlankRow() {
  WriteText("║");
  WriteRepeated(" ", 77);
  WriteText("║");
}

void WriteBottomLine() {
  WriteText("╚");
  WriteRepeated("═", 77);
  WriteText("╝");
}

void DrawHeaderBox(std::string_view releaseTag, std::string_view version) {
  SetForeground(ColourFrame);
  StartRow = static_cast<uint8_t>(WhereY());
  // Keeps StartRow + 19, the row where the run sequence ends, at 24 or less: 5 gives 24 and stays,
  // 6 would give 25 and becomes 5.
  if (StartRow + 19 > 24) StartRow = 5;

  // Row 1: the top line, with the divider of the name column in column 10.
  WriteText("╔");
  WriteRepeated("═", 8);
  WriteText("╤");
  WriteRepeated("═", 68);
  WriteText("╗");
  WriteLineEnd();

  // Row 2: name, description, the blinking mark and the release tag.
  Piece(ColourFrame, "║ ");
  Piece(ColourName, ProgramName);
  Piece(ColourFrame, " │ ");
  Piece(ColourText, Description);
  SetForeground(ColourWarning);
  WriteChar(1);
  Piece(ColourText, releaseTag);
  Piece(ColourFrame, "║");
  WriteLineEnd();

  // Row 3: version and syntax line.
  Piece(ColourFrame, "║ ");
  Piece(ColourName, version);
  Piece(ColourFrame, " │ ");
  Piece(ColourText, SyntaxLine);
  Piece(ColourFrame, "║");
  WriteLineEnd();

  // Row 4: the divider above the panel's three columns.
  WriteText("╠");
  WriteRepeated("═", 8);
  WriteText("╧");
  // 8 + 1 + 21 make 30, so the next divider lands in column 32, above that of the panel rows.
  WriteRepeated("═", 21);
  WriteText("╤");
  WriteRepeated("═", 30);
  WriteText("╤");
  WriteRepeated("═", 15);
  WriteText("╣");
  WriteLineEnd();

  // Rows 5 to 11: the panel's three empty areas.
  for (int row = 0; row < 7; ++row) {
    WriteText("║");
    WriteRepeated(" ", 30);
    WriteText("│");
    WriteRepeated(" ", 30);
    WriteText("│");
    WriteRepeated(" ", 15);
    WriteText("║");
    WriteLineEnd();
  }

  // Row 12: the divider below the panel.
  WriteText("╟");
  WriteRepeated("─", 30);
  WriteText("┴");
  WriteRepeated("─", 30);
  WriteText("┴");
  WriteRepeated("─", 15);
  WriteText("╢");
  WriteLineEnd();

  PanelOrigin = ScreenPosition{static_cast<uint8_t>(WhereX()), static_cast<uint8_t>(WhereY())};
  SetForeground(ColourText);
}

void CloseBox() {
  SetForeground(ColourFrame);
  for (int row = 0; row < 6; ++row) {
    WriteFramedBlankRow();
    WriteLineEnd();
  }
  WriteBottomLine();
  WriteLineEnd();
  // Seven rows were written, so seven up is the first framed row. Counting from the cursor instead
  // of the old PanelOrigin keeps this right when the lines have scrolled the screen.
  GotoXY(2, WhereY() - 7);
  PanelOrigin = ScreenPosition{static_cast<uint8_t>(WhereX()), static_cast<uint8_t>(WhereY())};
  SetWindow(1, 1, 78, ScreenRows);
  GotoXY(PanelOrigin.Column, PanelOrigin.Row);
}
