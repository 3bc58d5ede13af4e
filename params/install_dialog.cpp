#include "params/install_dialog.h"

#include <cstring>

#include "params/panel_of.h"
#include "params/parameter_block.h"
#include "params/store.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/process.h"
#include "screens/header_box.h"

namespace {

constexpr uint8_t Esc = 27;

void Bell() { WriteChar(7); }

int Y0() { return PanelOrigin.Row; }

void ClearRowFrom3(int row) {
  GotoXY(3, row);
  ClearToEndOfLine();
}

// One key, upper-cased. An extended key is read whole and counts as no
// command: its second code must not act as the letter it equals (Del would
// otherwise store, the arrows toggle switches).
uint8_t ReadCommandKey() {
  uint8_t code = ReadKey();
  if (code == 0) {
    ReadKey();
    return 0;
  }
  if (code >= 'a' && code <= 'z') code = static_cast<uint8_t>(code - 'a' + 'A');
  return code;
}

// A filespec line. One character more than a filespec holds is read, so that
// a longer entry is refused as a whole rather than cut to another filespec
// (verylongname.txt cut to 12 would select files named VERYLONGNAME).
std::size_t ReadFilespec(char (&entry)[FilespecCapacity + 1]) { return ReadLine(entry, FilespecCapacity + 1); }

// A slot number in use, 1 to SpecCount; anything else is refused.
bool ReadSlotNumber(int& slot) {
  int64_t value = 0;
  if (ReadInteger(value) != 0) return false;
  if (value < 1 || value > InitialParameters.Values.SpecCount) return false;
  slot = static_cast<int>(value);
  return true;
}

void RestoreFactoryDefaults() {
  ParameterValues& p = InitialParameters.Values;
  p.Hidden = FactoryDefaults.Hidden;
  p.ReadOnly = FactoryDefaults.ReadOnly;
  p.Manual = FactoryDefaults.Manual;
  p.Question = FactoryDefaults.Question;
  p.NulFiles = FactoryDefaults.NulFiles;
  std::memcpy(p.FileSpecList, FactoryDefaults.FileSpecList, sizeof p.FileSpecList);
  p.SpecCount = FactoryDefaults.SpecCount;
  p.DaysOld = FactoryDefaults.DaysOld;
}

void AddFilespec() {
  ClearRowFrom3(Y0() + 2);
  WriteText("Filespec:");
  char entry[FilespecCapacity + 1];
  std::size_t length = ReadFilespec(entry);
  ParameterValues& p = InitialParameters.Values;
  if (!IsValidFilespec(std::string_view(entry, length))) {
    Bell();
  } else if (length != 0) {
    // The list never grows beyond its 13 slots.
    if (p.SpecCount >= SlotCount) {
      Bell();
      return;
    }
    UpperCaseCodes(entry, length);
    ++p.SpecCount;
    SetSlotText(p, p.SpecCount, std::string_view(entry, length));
  }
}

// Asks for the number of a slot in use on the dialog's row; a refused answer
// rings the bell.
bool AskSlotNumber(std::string_view question, int& slot) {
  ClearRowFrom3(Y0() + 2);
  WriteText(question);
  slot = 0;
  if (ReadSlotNumber(slot)) return true;
  Bell();
  return false;
}

void DeleteFilespec() {
  int slot = 0;
  if (!AskSlotNumber("Delete #? ", slot)) return;
  ParameterValues& p = InitialParameters.Values;
  for (int i = slot; i < p.SpecCount; ++i) {
    p.FileSpecList[i - 1].Length = p.FileSpecList[i].Length;
    std::memcpy(p.FileSpecList[i - 1].Chars, p.FileSpecList[i].Chars, SlotTextSize);
  }
  p.FileSpecList[p.SpecCount - 1].Length = 0;
  --p.SpecCount;
}

void EditFilespec() {
  int slot = 0;
  if (AskSlotNumber("Edit #? ", slot)) {
    ClearRowFrom3(Y0() + 4);
    WriteText("Edit: ");
    WriteCodeText(SlotText(InitialParameters.Values, slot));
    GotoXY(9, Y0() + 4);
    char entry[FilespecCapacity + 1];
    std::size_t length = ReadFilespec(entry);
    if (length != 0 && IsValidFilespec(std::string_view(entry, length))) {
      UpperCaseCodes(entry, length);
      SetSlotText(InitialParameters.Values, slot, std::string_view(entry, length));
    }
  }
  ClearRowFrom3(Y0() + 4);
  ClearRowFrom3(Y0() + 2);
}

void FilespecDialog() {
  GotoXY(3, Y0() + 2);
  WriteText("Filespecs: (A)dd, (D)elete, (E)dit: ");
  switch (ReadCommandKey()) {
    case 'A': AddFilespec(); break;
    case 'D': DeleteFilespec(); break;
    case 'E': EditFilespec(); break;
    default: break;
  }
  ClearRowFrom3(Y0() + 2);
}

void AgeDialog() {
  GotoXY(3, Y0() + 2);
  WriteText("Delete files older than ? ");
  int64_t days = 0;
  if (ReadInteger(days) == 0 && days >= 0 && days < 100) {
    InitialParameters.Values.DaysOld = static_cast<uint8_t>(days);
  } else {
    Bell();
  }
  ClearRowFrom3(Y0() + 2);
}

void Toggle(uint8_t& value) { value = value ? 0 : 1; }

}  // namespace

void InstallDialog() {
  SetForeground(ColourFrame);
  GotoXY(12, Y0() - 11);
  WriteText("SWEEPO   -Installation-   current parameters:              ");
  WriteLineEnd();
  GotoXY(12, Y0() - 10);
  WriteText("", 67);
  SetForeground(ColourFrame);
  GotoXY(16, Y0() + 6);
  WriteText(" <D>efault, <esc>=abort, <S>tore and exit.");
  SetForeground(ColourText);

  ParameterValues& p = InitialParameters.Values;
  uint8_t key;
  do {
    DrawParameterPanel(PanelOf(InitialParameters.Values));
    WriteText(" <F>iles, <N>ulFiles, <H>idden, <R>eadOnly, <M>anual, <Q>uestion, Days<O>ld");
    key = ReadCommandKey();
    switch (key) {
      case 'D': RestoreFactoryDefaults(); break;
      case 'H': Toggle(p.Hidden); break;
      case 'R': Toggle(p.ReadOnly); break;
      case 'M': Toggle(p.Manual); break;
      case 'Q': Toggle(p.Question); break;
      case 'N': Toggle(p.NulFiles); break;
      case 'F': FilespecDialog(); break;
      case 'O': AgeDialog(); break;
      default: break;
    }
  } while (key != 'S' && key != Esc);

  if (key == 'S') StoreParameters();
}
