#include "params/panel_of.h"

PanelContents PanelOf(const ParameterValues& values) {
  PanelContents contents{};
  for (int slot = 1; slot <= SlotCount; ++slot) contents.Slots[slot - 1] = SlotText(values, slot);
  contents.NulFiles = values.NulFiles;
  contents.Hidden = values.Hidden;
  contents.ReadOnly = values.ReadOnly;
  contents.Manual = values.Manual;
  contents.Question = values.Question;
  contents.DaysOld = values.DaysOld;
  return contents;
}
