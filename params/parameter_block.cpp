// The parameter block's storage, the factory values and the constants beside
// them.
#include "params/parameter_block.h"

#include <cstring>

#include "params/version.h"
#include "platform/codepage.h"
#include "platform/handle_io.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// The factory values, once: the block of a fresh program file, and what the
// Default key of the install dialog puts back.
constexpr ParameterValues FactoryValues = {{{5, {'*', '.', 'B', 'A', 'K'}},
                                            {5, {'*', '.', 'S', 'I', 'K'}},
                                            {5, {'*', '.', '~', '?', '?'}}},
                                           0,
                                           3,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0};

}  // namespace

// Initialised writable data: these bytes are what the program file holds,
// and the install dialog's Store rewrites them there.
ParameterSegment ParameterData = {
    {0, 0},
    {25,
     {'S', 'w', 'e', 'e', 'p', 'o', ' ', 'I', 'n', 'i', 't', 'i', 'a', 'l', ' ', 'P', 'a', 'r', 'a',
      'm', 'e', 't', 'e', 'r', 's'},
     FactoryValues}};

const ParameterValues FactoryDefaults = FactoryValues;

constexpr ShortText MakeShortText(std::string_view text) {
  ShortText made{};
  made.Length = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size() && i < sizeof made.Chars; ++i) made.Chars[i] = text[i];
  return made;
}

static_assert(std::string_view(SWEEPO_VERSION_TEXT).size() <= 6, "the version text takes at most 6 characters");
const ShortText VersionText = MakeShortText(SWEEPO_VERSION_TEXT);
const ShortText ReleaseTag = {6, {'0', '8', '9', '3', 'q', 'z'}};

ParameterRecord StartImage;

std::string_view SlotText(const ParameterValues& values, int slot) {
  if (slot < 1 || slot > SlotCount) RunError(201);
  const StoredFilespec& s = values.FileSpecList[slot - 1];
  std::size_t n = s.Length <= SlotTextSize ? s.Length : SlotTextSize;
  return std::string_view(s.Chars, n);
}

void SetSlotText(ParameterValues& values, int slot, std::string_view text) {
  if (slot < 1 || slot > SlotCount) RunError(201);
  StoredFilespec& s = values.FileSpecList[slot - 1];
  std::size_t n = text.size() <= SlotTextSize ? text.size() : SlotTextSize;
  if (n != 0) std::memcpy(s.Chars, text.data(), n);
  s.Length = static_cast<uint8_t>(n);
}

namespace {

// One line on standard error about the stored filespecs. A slot's text is
// shown as the characters of its PC codes.
struct NoticeLine {
  char Chars[256];
  std::size_t Length = 0;
  void Add(std::string_view text) {
    for (char c : text)
      if (Length < sizeof Chars) Chars[Length++] = c;
  }
  void AddNumber(unsigned value) {
    char digits[8];
    std::size_t n = 0;
    do digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && n < sizeof digits);
    while (n != 0) Add(std::string_view(&digits[--n], 1));
  }
  void AddFilespec(std::string_view text) {
    for (char c : text) {
      char utf8[4];
      Add(std::string_view(utf8, Cp437ToUtf8(static_cast<uint8_t>(c), utf8)));
    }
  }
  void Write() {
    Add("\n");
    int error = 0;
    WriteWhole(2, Chars, Length, error);
  }
};

void NameUnusedSlot(int slot, std::string_view text, const char* why) {
  NoticeLine line;
  line.Add("sweepo: filespec ");
  line.AddNumber(static_cast<unsigned>(slot));
  if (!text.empty()) {
    line.Add(" \"");
    line.AddFilespec(text);
    line.Add("\"");
  }
  line.Add(" of the program file is not used: ");
  line.Add(why);
  line.Write();
}

// The five switches in the order of the block, with their names.
struct SwitchField {
  uint8_t ParameterValues::*Field;
  const char* Name;
};
constexpr SwitchField Switches[] = {
    {&ParameterValues::Hidden, "Hidden"},     {&ParameterValues::ReadOnly, "ReadOnly"},
    {&ParameterValues::Manual, "Manual"},     {&ParameterValues::Question, "Question"},
    {&ParameterValues::NulFiles, "NulFiles"},
};
constexpr uint8_t MostDaysOld = 99;

// What the start check would have to correct in the `size` bytes of a
// block, said into `why`; false when nothing.
bool BlockFault(const uint8_t* bytes, uint64_t size, NoticeLine& why) {
  if (size != StoredImageSize) {
    why.Add("it holds ");
    why.AddNumber(size > 99999 ? 99999u : static_cast<unsigned>(size));
    why.Add(size > 99999 ? " or more bytes, not 204" : " bytes, not 204");
    return true;
  }
  ParameterRecord block;
  std::memcpy(&block, bytes, sizeof block);
  if (std::memcmp(&block, &ParameterData.Record, 1 + MarkerTextSize) != 0) {
    why.Add("its marker is not \"Sweepo Initial Parameters\"");
    return true;
  }
  const ParameterValues& p = block.Values;
  int holding = 0;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const StoredFilespec& stored = p.FileSpecList[slot - 1];
    if (stored.Length == 0) continue;
    if (slot > p.SpecCount) {
      why.Add("filespec ");
      why.AddNumber(static_cast<unsigned>(slot));
      why.Add(" stands beyond the count of ");
      why.AddNumber(p.SpecCount);
      return true;
    }
    ++holding;
    if (stored.Length > SlotTextSize || !IsValidFilespec(std::string_view(stored.Chars, stored.Length))) {
      why.Add("filespec ");
      why.AddNumber(static_cast<unsigned>(slot));
      why.Add(stored.Length > SlotTextSize ? " is longer than 12" : " would be refused at manual entry");
      return true;
    }
  }
  if (p.SpecCount != holding) {
    why.Add("it counts ");
    why.AddNumber(p.SpecCount);
    why.Add(" filespecs, but ");
    why.AddNumber(static_cast<unsigned>(holding));
    why.Add(" of its 13 slots hold one");
    return true;
  }
  for (const SwitchField& s : Switches)
    if (p.*s.Field > 1) {
      why.Add("its switch ");
      why.Add(s.Name);
      why.Add(" is ");
      why.AddNumber(p.*s.Field);
      why.Add(", not 0 or 1");
      return true;
    }
  if (p.DaysOld > MostDaysOld) {
    why.Add("its DaysOld is ");
    why.AddNumber(p.DaysOld);
    why.Add(", over 99");
    return true;
  }
  return false;
}

}  // namespace

void ReadStartParameters() {
  std::memcpy(&StartImage, &InitialParameters, sizeof StartImage);
  alignas(ParameterRecord) uint8_t bytes[StoredImageSize];
  uint64_t size = 0;
  if (ReadDefaultsFile(bytes, sizeof bytes, size) != DefaultsFound::Read) return;
  NoticeLine why;
  if (BlockFault(bytes, size, why)) {
    RefuseDefaultsFile(std::string_view(why.Chars, why.Length));
    return;
  }
  std::memcpy(&InitialParameters, bytes, sizeof bytes);
  std::memcpy(&StartImage, bytes, sizeof bytes);
  NoteDefaultsFileUsed();
}

void CheckStoredFilespecs() {
  ParameterValues& p = InitialParameters.Values;
  int count = p.SpecCount < SlotCount ? p.SpecCount : SlotCount;
  int kept = 0, holding = 0;
  for (int slot = 1; slot <= SlotCount; ++slot) {
    StoredFilespec& stored = p.FileSpecList[slot - 1];
    if (slot > count || stored.Length == 0) {
      stored.Length = 0;
      continue;
    }
    ++holding;
    if (stored.Length > SlotTextSize) {
      NameUnusedSlot(slot, std::string_view(), "its length is more than 12");
      stored.Length = 0;
    } else if (!IsValidFilespec(std::string_view(stored.Chars, stored.Length))) {
      NameUnusedSlot(slot, std::string_view(stored.Chars, stored.Length), "manual entry would refuse it");
      stored.Length = 0;
    } else if (++kept != slot) {
      p.FileSpecList[kept - 1] = stored;
      stored.Length = 0;
    }
  }
  if (p.SpecCount != holding) {
    // A count beyond the slots, or one that counts empty slots: empty slots
    // would match names of blanks.
    NoticeLine line;
    line.Add("sweepo: the program file counts ");
    line.AddNumber(p.SpecCount);
    line.Add(" filespecs, but ");
    line.AddNumber(static_cast<unsigned>(holding));
    line.Add(" of its 13 slots hold one; only those are read");
    line.Write();
  }
  p.SpecCount = static_cast<uint16_t>(kept);
  // A byte of 2 or 255 would read as on, and an age over 99 is one that no
  // entry can give: neither widens or narrows the selection unseen.
  for (const SwitchField& s : Switches)
    if (p.*s.Field > 1) {
      NoticeLine line;
      line.Add("sweepo: the switch ");
      line.Add(s.Name);
      line.Add(" of the program file is ");
      line.AddNumber(p.*s.Field);
      line.Add(", not 0 or 1: not used, off as the factory's");
      line.Write();
      p.*s.Field = FactoryValues.*s.Field;
    }
  if (p.DaysOld > MostDaysOld) {
    NoticeLine line;
    line.Add("sweepo: DaysOld ");
    line.AddNumber(p.DaysOld);
    line.Add(" of the program file is over 99: not used, 0 as the factory's");
    line.Write();
    p.DaysOld = FactoryValues.DaysOld;
  }
}

bool IsValidFilespec(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > FilespecCapacity) return false;
  // A blank (or a code that shows as one) would stand unseen in the panel.
  for (char c : text)
    if (c == ' ' || c == '\0' || static_cast<uint8_t>(c) == 0xFF) return false;
  // Matching drops the directory part, so it is the name behind it that must
  // name something: one made only of wildcards and dots selects every file
  // (*.*, **, *?*, and the same as A:* or C:\*.*), and an empty one nothing.
  std::size_t start = text.find_last_of("\\:");
  std::string_view name = start == std::string_view::npos ? text : text.substr(start + 1);
  for (char c : name)
    if (c != '.' && c != '*' && c != '?') return true;
  return false;
}
