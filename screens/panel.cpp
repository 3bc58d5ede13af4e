/*
 * Paints the parameter panel by moving the cursor relative to PanelOrigin, so DrawHeaderBox or
 * CloseBox must have set that first. Each row is filled left to right in three columns, and
 * WriteLineEnd steps to the next.
 */
#include "screens/panel.h"

#include "platform/console.h"
#include "screens/header_box.h"

namespace {

// `slot` counts from 1 to 13, so slot 13 reads Slots[12].
void WriteSlot(const PanelContents& p, int slot) {
  WriteInteger(slot);
  WriteText(". ");
  // A slot holds the PC's codes, as typed or stored.
  WriteCodeText(p.Slots[slot - 1], 12);
}

void WriteSwitch(std::string_view label, uint8_t value) {
  WriteText(label, 8);
  // Both branches write two characters, so switching off erases an old mark.
  if (value) {
    WriteText(" ");
    WriteChar(251);
  } else {
    WriteText("  ");
  }
}

}  // namespace

void DrawParameterPanel(const PanelContents& p) {
  GotoXY(PanelOrigin.Column, PanelOrigin.Row);
  // With PanelOrigin.Row 14, the heading lands on row 6 and the last slots on row 12.
  GotoXY(3, WhereY() - 8);
  WriteText("Files to delete:");
  GotoXY(38, WhereY());
  WriteSlot(p, 7);
  GotoXY(66, WhereY());
  WriteText("Switches:");
  WriteLineEnd();

  struct SwitchRow {
    std::string_view Label;
    uint8_t Value;
  };
  const SwitchRow switches[5] = {{"NulFiles", p.NulFiles},
                                 {"Hidden", p.Hidden},
                                 {"ReadOnly", p.ReadOnly},
                                 {"Manual", p.Manual},
                                 {"Question", p.Question}};
  for (int k = 1; k <= 5; ++k) {
    GotoXY(7, WhereY());
    WriteSlot(p, k);
    // Two-digit numbers start one column earlier to keep the dots aligned: k = 3 puts slot 10 at
    // column 37.
    GotoXY(k + 7 >= 10 ? 37 : 38, WhereY());
    WriteSlot(p, k + 7);
    GotoXY(66, WhereY());
    WriteSwitch(switches[k - 1].Label, switches[k - 1].Value);
    WriteLineEnd();
  }

  GotoXY(7, WhereY());
  WriteSlot(p, 6);
  GotoXY(37, WhereY());
  WriteSlot(p, 13);
  GotoXY(66, WhereY());
  WriteText("DaysOld:");
  WriteInteger(p.DaysOld, 3);
  WriteLineEnd();

  GotoXY(PanelOrigin.Column, PanelOrigin.Row);
}
