// Reading a terminal screen back cell by cell, and the rows the framed box
// is expected to show.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One cell of a row captured with colour escapes (capture-pane -e).
struct Cell {
  std::string glyph;  // UTF-8
  int foreground = -1;  // ANSI colour index 0-15, -1 for the terminal's default
  int background = -1;
  bool blink = false;
  bool bold = false;
};
std::vector<Cell> ParseColourRow(const std::string& row);
// A whole capture: the colour in force at the end of a row carries over to
// the next, as the terminal writes it.
std::vector<std::vector<Cell>> ParseColourScreen(const std::vector<std::string>& rows);
// The ANSI index that a PC colour (0-15) is shown in.
int AnsiOf(int pcColour);
// The glyphs of cells [first, last] (1-based columns) as one text.
std::string Glyphs(const std::vector<Cell>& cells, int first, int last);
// True when every non-blank cell of columns [first, last] has PC foreground
// `pcColour` (and blinks exactly when `blink`).
bool ColouredAs(const std::vector<Cell>& cells, int first, int last, int pcColour, bool blink = false);

// What the panel shows.
struct PanelValues {
  std::vector<std::string> slots = {"*.BAK", "*.SIK", "*.~??"};  // up to 13
  bool nulFiles = false, hidden = false, readOnly = false, manual = false, question = false;
  int daysOld = 0;
};

// The lines of a text, split at line feeds.
std::vector<std::string> Lines(const std::string& text);
// The seven panel rows of a final screen (none when it shows no panel), and
// the seven rows a panel of `values` is expected to show.
std::vector<std::string> PanelRows(const std::string& screen);
std::vector<std::string> ExpectedPanel(const PanelValues& values);

// The twelve header rows of the box with the panel drawn in (79 columns).
std::vector<std::string> HeaderRows(const PanelValues& panel);
// A framed blank row and the bottom line.
std::string FramedBlankRow();
std::string BottomLine();
// True when a row of `screen` (lines, frame included) is the install
// dialog's result row for the file `path`: it ends in " installed." and
// names the whole path or, where the row has no room for it, its end
// behind "..." (the name of the file and its folder at least).
bool InstalledRowNames(const std::string& screen, const std::string& path);

// Repeats a UTF-8 piece.
std::string Repeat(const std::string& piece, int count);
// Removes trailing blanks.
std::string TrimRight(std::string text);

}  // namespace testing_support
