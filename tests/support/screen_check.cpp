/*
 * Turns captured terminal rows into cells with glyph, colour and blink, and builds the framed rows
 * to compare a screen with. The parser walks a row's bytes, letting colour escapes change a
 * running style that is copied into the cell of each glyph. The comparison helpers count columns
 * from 1, while the vectors behind them count from 0. The expected panel is cut out of the full
 * header, and the panel on a screen is found by its heading, so both come as seven rows.
 */
#include "support/screen_check.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {
std::vector<Cell> ParseFrom(const std::string& row, Cell& current);
}

std::vector<Cell> ParseColourRow(const std::string& row) {
  Cell current;
  return ParseFrom(row, current);
}

std::vector<std::vector<Cell>> ParseColourScreen(const std::vector<std::string>& rows) {
  std::vector<std::vector<Cell>> screen;
  // Declared outside the loop so that a style left on at the end of one row still holds in the
  // next.
  Cell current;
  for (const auto& row : rows) screen.push_back(ParseFrom(row, current));
  return screen;
}

namespace {
// `current` is both input and output: escapes change it, and the caller decides whether it lives
// on after the row.
std::vector<Cell> ParseFrom(const std::string& row, Cell& current) {
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < row.size();) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    if (c == 0x1B && i + 1 < row.size() && row[i + 1] == '[') {
      // Parameters run up to the final byte, which lies in 0x40 to 0x7E. Only 'm' sets a style;
      // other sequences are skipped without making a cell.
      std::size_t end = i + 2;
      while (end < row.size() && !(row[end] >= 0x40 && row[end] <= 0x7E)) ++end;
      if (end < row.size() && row[end] == 'm') {
        std::vector<int> params;
        std::string body = row.substr(i + 2, end - i - 2);
        // An escape without parameters means a reset, the same as 0.
        if (body.empty()) params.push_back(0);
        std::size_t p = 0;
        // For "1;31" the first round takes bytes 0 to 1 and gives 1, the second starts at 2 and
        // gives 31. An empty parameter, as after the last ';' in "1;", becomes 0 through atoi.
        while (p <= body.size() && !body.empty()) {
          std::size_t q = body.find_first_of(";:", p);
          if (q == std::string::npos) q = body.size();
          params.push_back(std::atoi(body.substr(p, q - p).c_str()));
          p = q + 1;
          if (q == body.size()) break;
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          int v = params[k];
          if (v == 0) current = Cell{};
          else if (v == 1) current.bold = true;
          else if (v == 5) current.blink = true;
          else if (v == 22) current.bold = false;
          else if (v == 25) current.blink = false;
          else if (v >= 30 && v <= 37) current.foreground = v - 30;
          else if (v == 39) current.foreground = -1;
          else if (v >= 40 && v <= 47) current.background = v - 40;
          else if (v == 49) current.background = -1;
          else if (v >= 90 && v <= 97) current.foreground = v - 90 + 8;
          else if (v >= 100 && v <= 107) current.background = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (v == 38 ? current.foreground : current.background) = params[k + 2];
            // Steps over the 5 and the index, which would otherwise be read as codes of their own:
            // that 5 would switch blinking on.
            k += 2;
          }
        }
      }
      // For a sequence cut off by the row's end, `end` is the row's size, so this ends the loop.
      i = end + 1;
      continue;
    }
    // The lead byte gives the length of a UTF-8 character: 0xE2, which starts the frame glyphs,
    // gives 3. One character makes one cell, whatever its width on screen.
    std::size_t length = 1;
    if (c >= 0xF0) length = 4;
    else if (c >= 0xE0) length = 3;
    else if (c >= 0xC0) length = 2;
    // The brightening below changes this copy only. `current` keeps the plain colour, so cells
    // after the end of bold are not bright.
    Cell cell = current;
    cell.glyph = row.substr(i, length);
    // A bold light grey or bold low colour is how a terminal with eight
    // colours shows the bright ones.
    if (cell.bold && cell.foreground >= 0 && cell.foreground < 8) cell.foreground += 8;
    cells.push_back(cell);
    i += length;
  }
  return cells;
}
}  // namespace

// The two palettes have red and blue swapped in their bits, while 8 means bright in both. PC
// colour 12 gives order[4] + 8 = 9.
int AnsiOf(int pcColour) {
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[pcColour & 7] + (pcColour & 8);
}

std::string Glyphs(const std::vector<Cell>& cells, int first, int last) {
  std::string out;
  // Columns past the end of the row read as blanks, since a capture may drop them. `first` must be
  // at least 1.
  for (int c = first; c <= last; ++c) out += c - 1 < static_cast<int>(cells.size()) ? cells[c - 1].glyph : " ";
  return out;
}

bool ColouredAs(const std::vector<Cell>& cells, int first, int last, int pcColour, bool blink) {
  for (int c = first; c <= last; ++c) {
    // Unlike in Glyphs, a row that ends before `last` fails here.
    if (c - 1 >= static_cast<int>(cells.size())) return false;
    const Cell& cell = cells[c - 1];
    if (cell.glyph == " ") continue;
    int fg = cell.foreground;
    // The terminal's default foreground passes as PC colour 7, light grey.
    if (fg != AnsiOf(pcColour) && !(fg == -1 && pcColour == 7)) return false;
    if (cell.blink != blink) return false;
  }
  return true;
}

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string FramedBlankRow() { return "║" + std::string(77, ' ') + "║"; }
std::string BottomLine() { return "╚" + Repeat("═", 77) + "╝"; }

namespace {
std::string Right(const std::string& text, std::size_t width) {
  // Text wider than the field is returned whole, not cut.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}
// Writes `text` into `row` (a vector of single-character strings) at 1-based
// column `column`.
void Put(std::vector<std::string>& row, int column, const std::string& text) {
  // Each byte takes one cell, so the text must be ASCII and end within the row. Frame glyphs have
  // several bytes and are put into their cells directly.
  for (std::size_t i = 0; i < text.size(); ++i) row[column - 1 + i] = std::string(1, text[i]);
}
std::string Join(const std::vector<std::string>& row) {
  std::string out;
  for (const auto& cell : row) out += cell;
  return out;
}
}  // namespace

std::vector<std::string> HeaderRows(const PanelValues& panel) {
  std::vector<std::string> rows;
  rows.push_back("╔" + Repeat("═", 8) + "╤" + Repeat("═", 68) + "╗");
  rows.push_back("║ SWEEPO │ Delete files in all directories of drive(s)                 ☺0893qz║");
  rows.push_back("║ V06.5E │ Syntax: SWEEPO [Drive(s):] /[r|h|m|q|n|i|d:n]   ?=Info  (^C=Abort) ║");
  rows.push_back("╠" + Repeat("═", 8) + "╧" + Repeat("═", 21) + "╤" + Repeat("═", 30) + "╤" + Repeat("═", 15) + "╣");
  // Slots count from 1; those the panel does not fill come out as blanks.
  auto slot = [&](int k) { return k <= static_cast<int>(panel.slots.size()) ? panel.slots[k - 1] : std::string(); };
  const char* labels[5] = {"NulFiles", "Hidden", "ReadOnly", "Manual", "Question"};
  bool values[5] = {panel.nulFiles, panel.hidden, panel.readOnly, panel.manual, panel.question};
  for (int r = 0; r < 7; ++r) {
    // 79 cells: four frame cells and fields of 30, 30 and 15 between them.
    std::vector<std::string> row(79, " ");
    row[0] = "║";
    row[31] = "│";
    row[62] = "│";
    row[78] = "║";
    if (r == 0) {
      Put(row, 3, "Files to delete:");
      Put(row, 38, "7. " + Right(slot(7), 12));
      Put(row, 66, "Switches:");
    } else {
      Put(row, 7, std::to_string(r) + ". " + Right(slot(r), 12));
      int middle = r + 7;
      // Two-digit numbers start one column earlier, so that the dots of "9." and "10." both stand
      // in column 39.
      Put(row, middle >= 10 ? 37 : 38, std::to_string(middle) + ". " + Right(slot(middle), 12));
      if (r <= 5) {
        Put(row, 66, Right(labels[r - 1], 8));
        if (values[r - 1]) {
          row[73] = " ";
          row[74] = "√";
        }
      } else {
        Put(row, 66, "DaysOld:" + Right(std::to_string(panel.daysOld), 3));
      }
    }
    rows.push_back(Join(row));
  }
  rows.push_back("╟" + Repeat("─", 30) + "┴" + Repeat("─", 30) + "┴" + Repeat("─", 15) + "╢");
  return rows;
}

// Looks at each row by itself: takes off the frame, requires the ending, and takes what lies
// between the first pair of blanks and the ending as the shown path.
bool InstalledRowNames(const std::string& screen, const std::string& path) {
  const std::string ending = " installed.";
  std::size_t start = 0;
  while (start <= screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    std::string row = screen.substr(start, end - start);
    start = end + 1;
    // Without the frame's right edge and the blanks before it.
    std::size_t frame = row.rfind("\u2551");
    if (frame != std::string::npos && frame > 0) row = row.substr(0, frame);
    row = TrimRight(row);
    if (row.size() < ending.size() || row.compare(row.size() - ending.size(), ending.size(), ending) != 0) continue;
    std::size_t named = row.find("  ");
    if (named == std::string::npos) continue;
    std::string shown = row.substr(named + 2, row.size() - ending.size() - named - 2);
    if (shown == path) return true;
    if (shown.rfind("...", 0) != 0) continue;
    std::string tail = shown.substr(3);
    std::size_t last = path.rfind('/');
    // Finds the slash before the file's folder. For "/a/b/c.txt" that is index 2, so a shortened
    // path must show at least the 8 characters "/b/c.txt".
    std::size_t folder = last == std::string::npos || last == 0 ? 0 : path.rfind('/', last - 1);
    if (folder == std::string::npos) folder = 0;
    if (tail.size() >= path.size() - folder && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // With `<=`, a text that ends in a line feed gives a last empty line, and an empty text gives
  // one empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> PanelRows(const std::string& screen) {
  auto lines = Lines(screen);
  // The heading counts only when six more lines follow it, so the result has seven rows or none.
  for (std::size_t i = 0; i + 7 <= lines.size(); ++i)
    if (lines[i].find("Files to delete:") != std::string::npos)
      return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i) + 7);
  return {};
}

std::vector<std::string> ExpectedPanel(const PanelValues& values) {
  auto header = HeaderRows(values);
  // Rows 0 to 3 are the title box and row 11 closes the panel, which leaves 4 to 10.
  return std::vector<std::string>(header.begin() + 4, header.begin() + 11);
}

}  // namespace testing_support
