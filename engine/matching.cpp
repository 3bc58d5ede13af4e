#include "engine/matching.h"

#include <cstring>

#include "params/parameter_block.h"

MatchPattern ExpandedSpecs[ExpandedSpecCount];
int ExpandedSpecsInUse = 0;

namespace {


// Copies a part of a name; an empty part (whose view may hold no address at
// all) copies nothing.
void CopyPart(char* to, std::string_view part) {
  if (!part.empty()) std::memcpy(to, part.data(), part.size());
}

uint64_t LoadWord(const char* p, int bytes) {
  uint64_t w = 0;
  std::memcpy(&w, p, static_cast<std::size_t>(bytes));
  return w;
}

// One part of a long name against one part of a filespec: a '*' accepts the
// rest, a '?' any one character or a position past the end, a blank a
// position past the end (as the blank padding of the fixed form does), any
// other character only itself.
bool MatchPart(const char* text, std::size_t length, const char* pattern, std::size_t patternLength) {
  for (std::size_t i = 0; i < patternLength; ++i) {
    char c = pattern[i];
    if (c == '*') return true;
    if (i >= length) {
      if (c == '?' || c == ' ') continue;
      return false;
    }
    if (c != '?' && c != text[i]) return false;
  }
  return length <= patternLength;
}

}  // namespace

NameParts SplitName(std::string_view name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == '\\' || name[i] == ':') start = i + 1;
  std::string_view rest = name.substr(start);
  std::size_t dot = rest.find('.');
  NameParts parts;
  if (dot == std::string_view::npos) {
    parts.Name = rest.substr(0, 8);
    parts.Extension = std::string_view();
  } else {
    parts.Name = rest.substr(0, dot < 8 ? dot : 8);
    parts.Extension = rest.substr(dot, 4);
  }
  return parts;
}

void FixedName(std::string_view name, char (&fixed)[FixedNameSize]) {
  NameParts parts = SplitName(name);
  std::memset(fixed, ' ', FixedNameSize);
  CopyPart(fixed, parts.Name);
  CopyPart(fixed + 8, parts.Extension);
}

MatchPattern ExpandFilespec(std::string_view filespec) {
  MatchPattern pattern{};
  char s[FixedNameSize];
  FixedName(filespec, s);
  // A '*' turns itself and every later position of its part into '?'; in a
  // filespec without an extension part it runs on through the extension.
  for (std::size_t k = 0; k < FixedNameSize; ++k) {
    if (s[k] == '*') {
      pattern.Chars[k] = '?';
      if (k + 1 < FixedNameSize && s[k + 1] != '.') s[k + 1] = '*';
    } else {
      pattern.Chars[k] = s[k];
    }
  }
  char mask[FixedNameSize];
  char value[FixedNameSize];
  for (std::size_t k = 0; k < FixedNameSize; ++k) {
    bool any = pattern.Chars[k] == '?';
    mask[k] = any ? 0 : static_cast<char>(0xFF);
    value[k] = any ? 0 : pattern.Chars[k];
  }
  pattern.Mask0 = LoadWord(mask, 8);
  pattern.Value0 = LoadWord(value, 8);
  pattern.Mask1 = static_cast<uint32_t>(LoadWord(mask + 8, 4));
  pattern.Value1 = static_cast<uint32_t>(LoadWord(value + 8, 4));

  // The parts whole, for a name longer than 8.3, which is never cut either.
  std::string_view rest = filespec;
  std::size_t cut = rest.find_last_of("\\:");
  if (cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  rest = rest.substr(0, FixedNameSize);
  std::size_t dot = rest.find('.');
  std::string_view name = rest.substr(0, dot);
  pattern.NameLength = static_cast<uint8_t>(name.size());
  CopyPart(pattern.Name, name);
  pattern.HasExtension = dot != std::string_view::npos;
  if (pattern.HasExtension) {
    std::string_view extension = rest.substr(dot + 1);
    pattern.ExtensionLength = static_cast<uint8_t>(extension.size());
    CopyPart(pattern.Extension, extension);
  }
  pattern.NameHasStar = name.find('*') != std::string_view::npos;
  return pattern;
}

void BuildExpandedSpecs() {
  int n = InitialParameters.Values.SpecCount & 0xFF;
  if (n > ExpandedSpecCount) n = ExpandedSpecCount;
  for (int i = 1; i <= n; ++i) ExpandedSpecs[i - 1] = ExpandFilespec(SlotText(InitialParameters.Values, i));
  ExpandedSpecsInUse = n;
}

void PrepareName(std::string_view name, PreparedName& prepared) {
  std::size_t length = name.size() < NameCapacity ? name.size() : NameCapacity;
  const char* text = name.data();
  // Every name of every directory passes here: only the dots are looked for
  // in the whole name, and only the characters that are compared are
  // upper-cased.
  std::size_t firstDot = length, lastDot = length;
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] == '.') {
      firstDot = i;
      break;
    }
  if (firstDot < length)
    for (std::size_t i = length; i-- > firstDot;)
      if (text[i] == '.') {
        lastDot = i;
        break;
      }
  prepared.Length = length;
  prepared.HasDot = firstDot < length;
  prepared.BodyLength = lastDot;
  std::size_t extension = prepared.HasDot ? length - firstDot - 1 : 0;
  prepared.FitsFixedForm = firstDot == lastDot && firstDot <= 8 && extension <= 3;
  if (prepared.FitsFixedForm) {
    std::memset(prepared.Fixed, ' ', FixedNameSize);
    for (std::size_t i = 0; i < firstDot; ++i) prepared.Fixed[i] = UpperAscii(text[i]);
    if (prepared.HasDot)
      for (std::size_t i = 0; i <= extension; ++i) prepared.Fixed[8 + i] = UpperAscii(text[firstDot + i]);
  } else {
    for (std::size_t i = 0; i < length; ++i) prepared.Upper[i] = UpperAscii(text[i]);
  }
}

bool MatchPrepared(const PreparedName& name, const MatchPattern& pattern) {
  if (name.FitsFixedForm) {
    return (LoadWord(name.Fixed, 8) & pattern.Mask0) == pattern.Value0 &&
           (static_cast<uint32_t>(LoadWord(name.Fixed + 8, 4)) & pattern.Mask1) == pattern.Value1;
  }
  // A name longer than 8.3 is matched whole, its extension beginning at its
  // last dot.
  if (!MatchPart(name.Upper, name.BodyLength, pattern.Name, pattern.NameLength)) return false;
  if (!pattern.HasExtension) return pattern.NameHasStar || !name.HasDot;
  if (!name.HasDot) return false;
  return MatchPart(name.Upper + name.BodyLength + 1, name.Length - name.BodyLength - 1, pattern.Extension,
                   pattern.ExtensionLength);
}

bool MatchName(std::string_view name, const MatchPattern& pattern) {
  PreparedName prepared;
  PrepareName(name, prepared);
  return MatchPrepared(prepared, pattern);
}
