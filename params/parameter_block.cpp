// The parameter block's storage, the factory values and the constants beside
// them.
#include "params/parameter_block.h"

#include <cstring>

#include "params/version.h"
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

void TakeStartImage() { std::memcpy(&StartImage, &InitialParameters, sizeof StartImage); }

bool IsValidFilespec(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > FilespecCapacity) return false;
  // A '*' takes the rest of its part, so what was typed behind it in the same
  // part would be dropped: *bak would select every file. Such a filespec says
  // something other than what it does and is refused.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\\' || text[i] == ':') start = i + 1;
  std::string_view rest = text.substr(start);
  std::size_t dot = rest.find('.');
  for (std::size_t i = 0; i + 1 < rest.size(); ++i)
    if (rest[i] == '*' && i + 1 != dot) return false;
  for (char c : text)
    if (c != '.' && c != '*' && c != '?') return true;
  return false;
}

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
