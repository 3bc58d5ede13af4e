/*
 * Fills the free filespec slots of InitialParameters, first from the command line, later from a
 * prompt under the panel. Both ways test a text, upper-case it and write it with SetSlotText, but
 * a refused argument ends the run while a refused typed entry is asked for again. SpecCount is
 * both the number of slots in use and the 1-based number of the last one, so it is raised before
 * the slot is written.
 */
#include "run/manual_entry.h"

#include <cstdio>

#include "params/panel_of.h"
#include "params/parameter_block.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/text.h"
#include "screens/header_box.h"

namespace {
constexpr std::size_t EntryCapacity = 67;

// Why manual entry would refuse a filespec, in the words of the message.
const char* RefusalOf(std::string_view text) {
  if (text.empty()) return "an empty filespec names no file";
  if (text.size() > FilespecCapacity) return "is longer than 12 characters, the most a filespec holds";
  for (char c : text)
    if (c == ' ' || c == '\0' || static_cast<uint8_t>(c) == 0xFF) return "holds a blank, which no filespec may";
  // Reached by elimination, so the caller must already know that the text is refused.
  return "would select every file: a filespec must name more than *, ? and dots";
}

}  // namespace

void TakeGivenFilespecs() {
  uint16_t& count = InitialParameters.Values.SpecCount;
  // Kept from before the loop raises the count: with 11 of 13 slots stored, the third argument is
  // refused and the message still says 2 were free.
  const uint16_t stored = count;
  for (std::size_t n = 1; n <= GivenFilespecCount(); ++n) {
    char given[EntryCapacity];
    std::size_t length = GivenFilespec(n, given, sizeof given);
    // A text longer than the entry is refused as one longer than a slot.
    std::string_view text(given, length <= sizeof given ? length : sizeof given);
    if (length == 0 || !IsValidFilespec(text)) RefuseGivenFilespec(n, RefusalOf(text));
    if (count >= SlotCount) {
      static char why[160];
      std::snprintf(why, sizeof why, "one filespec too many: the %u stored filespecs leave %u of the %d slots free",
                    static_cast<unsigned>(stored), static_cast<unsigned>(SlotCount - stored), SlotCount);
      RefuseGivenFilespec(n, why);
    }
    // `text` views this buffer, so SetSlotText below gets the upper-cased letters.
    UpperCaseCodes(given, text.size());
    ++count;
    SetSlotText(InitialParameters.Values, count, text);
  }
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
        // The cursor stands one row below the prompt on each pass, so a retry overwrites the same
        // row.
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
      // An empty entry has raised the count without naming a file, so its slot is given back.
      if (length == 0) {
        --count;
        break;
      }
      if (count >= SlotCount) break;
    }
  }
  GotoXY(1, PanelOrigin.Row + 1);
}
