// The parameter panel: the current filespecs, switches and age limit in the
// seven framed rows above PanelOrigin. It only writes, in the foreground in
// force, each field over exactly its own columns, so that a redraw in place
// is correct when an entry becomes shorter, a slot empties or a switch goes
// off. Leaves the cursor at PanelOrigin.
#pragma once

#include <cstdint>
#include <string_view>

// What the panel shows: the 13 filespec slots in the PC's codes (empty ones
// as empty texts), the switches and the age limit.
struct PanelContents {
  std::string_view Slots[13];
  uint8_t NulFiles;
  uint8_t Hidden;
  uint8_t ReadOnly;
  uint8_t Manual;
  uint8_t Question;
  uint8_t DaysOld;
};

void DrawParameterPanel(const PanelContents& contents);
