#include "run/manual_entry.h"

#include "params/parameter_block.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/text.h"
#include "screens/header_box.h"
#include "screens/panel.h"

namespace {
constexpr std::size_t EntryCapacity = 67;
}

void EnterFilespecs() {
  uint16_t& count = InitialParameters.Values.SpecCount;
  // With every slot in use there is no slot for another entry: no prompt.
  if (count < SlotCount) {
    for (;;) {
      GotoXY(3, PanelOrigin.Row + 2);
      ++count;
      char entry[EntryCapacity];
      std::size_t length = 0;
      for (;;) {
        GotoXY(3, WhereY() - 1);
        WriteText("File to Delete :");
        ClearToEndOfLine();
        length = ReadLine(entry, EntryCapacity);
        if (IsValidFilespec(std::string_view(entry, length))) break;
        GotoXY(3, WhereY() - 1);
        SetForeground(ColourRejected);
        WriteChar(7);
        WriteText("Not allowed!");
        ClearToEndOfLine();
        SetForeground(ColourText);
        WriteLineEnd();
        Pause(2000);
      }
      UpperCaseCodes(entry, length);
      SetSlotText(InitialParameters.Values, count, std::string_view(entry, length));
      DrawParameterPanel(PanelOf(InitialParameters.Values));
      if (length == 0) {
        --count;
        break;
      }
      if (count >= SlotCount) break;
    }
  }
  GotoXY(1, PanelOrigin.Row + 1);
}
