#include "engine/matching.h"

#include <bit>
#include <cstring>

#include "params/parameter_block.h"
#include "platform/codepage.h"

MatchPattern ExpandedSpecs[ExpandedSpecCount];
int ExpandedSpecsInUse = 0;
FilespecCandidates ExpandedCandidates;

namespace {

// A byte of a name that is not UTF-8 stands for a character above Unicode:
// no filespec character equals it, a wildcard takes it.
constexpr char32_t NotUtf8 = 0x110000;

// Copies a part of a name; an empty part (whose view may hold no address at
// all) copies nothing.
void CopyPart(char* to, std::string_view part) {
  if (!part.empty()) std::memcpy(to, part.data(), part.size());
}

// A filespec character: its PC code's character, upper-cased. The printable
// ASCII codes are themselves.
char32_t FilespecCharacter(char code) {
  uint8_t c = static_cast<uint8_t>(code);
  return UpperCharacter(c >= 0x20 && c < 0x7F ? c : Cp437ToUnicode(c));
}

// The characters of a part of a filespec, upper-cased.
uint8_t FilespecCharacters(std::string_view part, char32_t* to) {
  for (std::size_t i = 0; i < part.size(); ++i) to[i] = FilespecCharacter(part[i]);
  return static_cast<uint8_t>(part.size());
}

// One part of a long name against one part of a fixed-form filespec: a '*'
// accepts the rest, a '?' any one character or a position past the end, any
// other character only itself.
template <typename Char>
bool MatchPart(const Char* text, std::size_t length, const char32_t* pattern, std::size_t patternLength) {
  for (std::size_t i = 0; i < patternLength; ++i) {
    char32_t c = pattern[i];
    if (c == '*') return true;
    if (i >= length) {
      if (c == '?') continue;
      return false;
    }
    if (c != '?' && c != text[i]) return false;
  }
  return length <= patternLength;
}

// The whole name against a pattern of the whole name: '*' any run of
// characters, '?' exactly one, every other character itself. On a mismatch
// the last '*' takes one character more; an earlier '*' never needs to, so
// the test is linear in the name for each '*'.
template <typename Char>
bool MatchWhole(const Char* text, std::size_t length, const char32_t* pattern, std::size_t patternLength) {
  std::size_t t = 0, p = 0;
  std::size_t starAt = patternLength, starText = 0;
  while (t < length) {
    if (p < patternLength && pattern[p] == '*') {
      starAt = p++;
      starText = t;
    } else if (p < patternLength && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (starAt < patternLength) {
      p = starAt + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < patternLength && pattern[p] == '*') ++p;
  return p == patternLength;
}

// Where the byte at place k of a word in memory is in its value.
constexpr unsigned ByteShift(std::size_t k) {
  return static_cast<unsigned>(std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k);
}

// A word of memory with its first n bytes (1 to 7) dropped and the rest
// moved to the front, zeros behind.
constexpr uint64_t ShiftedToFront(uint64_t word, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) return word >> (8 * n);
  return word << (8 * n);
}

// The lengths and the fixed form of a name whose upper-cased characters (or
// bytes) are in upper, from where its dots are and whether it holds a blank.
template <typename Char>
void FinishPrepared(PreparedName& prepared, const Char* upper, Char (&fixed)[FixedNameSize], std::size_t length,
                    std::size_t firstDot, std::size_t lastDot, bool blank) {
  prepared.Length = length;
  prepared.HasDot = firstDot != NameCapacity;
  if (!prepared.HasDot) firstDot = lastDot = length;
  prepared.BodyLength = lastDot;
  std::size_t extension = prepared.HasDot ? length - firstDot - 1 : 0;
  prepared.FitsFixedForm = !blank && firstDot == lastDot && firstDot <= 8 && extension <= 3;
  if (prepared.FitsFixedForm) {
    for (std::size_t k = 0; k < FixedNameSize; ++k) fixed[k] = ' ';
    for (std::size_t i = 0; i < firstDot; ++i) fixed[i] = upper[i];
    if (prepared.HasDot)
      for (std::size_t i = 0; i <= extension; ++i) fixed[8 + i] = upper[firstDot + i];
  }
}

// A name longer than 8.3, or any name against a pattern of the whole name.
template <typename Char>
bool MatchLonger(const PreparedName& name, const Char* upper, const MatchPattern& pattern) {
  if (!pattern.FixedForm) return MatchWhole(upper, name.Length, pattern.Name, pattern.NameLength);
  // A name longer than 8.3 is matched whole, its extension beginning at its
  // last dot.
  if (!MatchPart(upper, name.BodyLength, pattern.Name, pattern.NameLength)) return false;
  if (!pattern.HasExtension) return pattern.NameHasStar || !name.HasDot;
  if (!name.HasDot) return false;
  return MatchPart(upper + name.BodyLength + 1, name.Length - name.BodyLength - 1, pattern.Extension,
                   pattern.ExtensionLength);
}

}  // namespace

NameParts SplitName(std::string_view name) {
  std::string_view rest = FilespecName(name);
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

std::string_view FilespecName(std::string_view filespec) {
  std::size_t cut = filespec.find_last_of("\\:");
  return cut == std::string_view::npos ? filespec : filespec.substr(cut + 1);
}

bool FitsFixedForm(std::string_view filespec) {
  std::string_view rest = FilespecName(filespec);
  std::size_t dot = rest.find('.');
  std::string_view name = rest.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  if (name.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) return false;
  // A '*' takes the rest of its part: nothing may stand behind it there.
  std::size_t star = name.find('*');
  if (star != std::string_view::npos && star + 1 != name.size()) return false;
  star = extension.find('*');
  return star == std::string_view::npos || star + 1 == extension.size();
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
  uint8_t maskBytes[FixedNameSize], valueBytes[FixedNameSize];
  for (std::size_t k = 0; k < FixedNameSize; ++k) {
    bool any = pattern.Chars[k] == '?';
    pattern.Mask[k] = any ? 0 : ~char32_t{0};
    pattern.Value[k] = any ? 0 : FilespecCharacter(pattern.Chars[k]);
    if (pattern.Value[k] >= 0x80) pattern.AsciiNever = true;
    maskBytes[k] = any ? 0 : 0xFF;
    valueBytes[k] = static_cast<uint8_t>(pattern.Value[k]);
  }
  std::memcpy(&pattern.AsciiMaskLow, maskBytes, sizeof pattern.AsciiMaskLow);
  std::memcpy(&pattern.AsciiValueLow, valueBytes, sizeof pattern.AsciiValueLow);
  std::memcpy(&pattern.AsciiMaskHigh, maskBytes + 8, sizeof pattern.AsciiMaskHigh);
  std::memcpy(&pattern.AsciiValueHigh, valueBytes + 8, sizeof pattern.AsciiValueHigh);

  std::string_view rest = FilespecName(filespec).substr(0, FilespecCapacity);
  pattern.FixedForm = FitsFixedForm(rest);
  if (!pattern.FixedForm) {
    pattern.NameLength = FilespecCharacters(rest, pattern.Name);
    std::size_t star = rest.rfind('*');
    pattern.WholeHasStar = star != std::string_view::npos;
    pattern.TailLength = static_cast<uint8_t>(pattern.WholeHasStar ? rest.size() - star - 1 : rest.size());
    pattern.QuickTest = QuickTail;
    return pattern;
  }
  // The parts whole, for a name longer than 8.3, which is never cut either.
  std::size_t dot = rest.find('.');
  std::string_view name = rest.substr(0, dot);
  pattern.NameLength = FilespecCharacters(name, pattern.Name);
  pattern.HasExtension = dot != std::string_view::npos;
  if (pattern.HasExtension) pattern.ExtensionLength = FilespecCharacters(rest.substr(dot + 1), pattern.Extension);
  pattern.NameHasStar = name.find('*') != std::string_view::npos;
  pattern.QuickTest = pattern.HasExtension ? QuickExtension : QuickNone;
  return pattern;
}

void BuildExpandedSpecs() {
  int n = InitialParameters.Values.SpecCount & 0xFF;
  if (n > ExpandedSpecCount) n = ExpandedSpecCount;
  for (int i = 1; i <= n; ++i) ExpandedSpecs[i - 1] = ExpandFilespec(SlotText(InitialParameters.Values, i));
  ExpandedSpecsInUse = n;
  BuildFilespecCandidates(ExpandedSpecs, n, ExpandedCandidates);
}

void BuildFilespecCandidates(const MatchPattern* patterns, int count, FilespecCandidates& table) {
  for (uint16_t& bits : table.ByExtension) bits = 0;
  for (int i = 0; i < count; ++i) {
    const MatchPattern& pattern = patterns[i];
    uint16_t bit = static_cast<uint16_t>(1u << i);
    for (int index = 0; index < 258; ++index) {
      bool may = true;
      if (pattern.QuickTest == QuickExtension) {
        // The extension part's first character, as MayMatch compares it.
        if (index == 256) {
          may = false;
        } else if (index == 257 || pattern.ExtensionLength == 0) {
          may = index == 257;
        } else {
          char32_t c = pattern.Extension[0];
          may = c == '*' || c == '?' || index >= 0x80 || UpperCharacter(static_cast<char32_t>(index)) == c;
        }
      }
      if (may) table.ByExtension[index] |= bit;
    }
  }
}

void PrepareName(std::string_view name, PreparedName& prepared) {
  // Every name of every directory passes here, once. A name of ASCII bytes
  // is upper-cased byte by byte; the first byte above ASCII sends the name to
  // the pass that decodes UTF-8.
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  std::size_t size = name.size();
  if (size <= NameCapacity) {
    // Eight bytes at a time: whether any is above ASCII, where the dots are,
    // whether a blank is there, and the letters a to z upper-cased.
    constexpr uint64_t Ones = 0x0101010101010101, Low7 = Ones * 0x7F, High = Ones * 0x80;
    uint64_t seen = 0, blanks = 0;
    std::size_t firstDot = NameCapacity, lastDot = NameCapacity;
    for (std::size_t i = 0; i < size; i += 8) {
      uint64_t word = 0;
      std::size_t left = size - i;
      if (left >= 8) {
        std::memcpy(&word, bytes + i, sizeof word);
      } else if (size >= 8) {
        // The last 8 bytes, those already taken shifted out.
        std::memcpy(&word, bytes + size - 8, sizeof word);
        word = ShiftedToFront(word, 8 - left);
      } else {
        for (std::size_t k = 0; k < left; ++k) word |= uint64_t{bytes[k]} << ByteShift(k);
      }
      seen |= word;
      uint64_t seven = word & Low7;
      uint64_t lower = (seven + Ones * (0x80 - 'a')) & ~(seven + Ones * (0x80 - 'z' - 1)) & High;
      uint64_t upper = word ^ (lower >> 2);
      std::memcpy(prepared.AsciiUpper + i, &upper, sizeof upper);
      blanks |= ZeroBytes(word ^ (Ones * ' '));
      uint64_t dots = ZeroBytes(word ^ (Ones * '.'));
      if (dots != 0) {
        if (firstDot == NameCapacity) firstDot = i + FirstMarkedByte(dots);
        lastDot = i + LastMarkedByte(dots);
      }
    }
    if ((seen & High) == 0) {
      prepared.Ascii = true;
      FinishPrepared(prepared, prepared.AsciiUpper, prepared.AsciiFixed, size, firstDot, lastDot, blanks != 0);
      return;
    }
  }

  prepared.Ascii = false;
  std::size_t length = 0;
  std::size_t firstDot = NameCapacity, lastDot = NameCapacity;
  bool blank = false;
  for (std::size_t i = 0; i < size && length < NameCapacity;) {
    char32_t c = bytes[i];
    if (c < 0x80) {
      ++i;
      if (c >= 'a' && c <= 'z') {
        c -= 0x20;
      } else if (c == '.') {
        if (firstDot == NameCapacity) firstDot = length;
        lastDot = length;
      } else if (c == ' ') {
        blank = true;
      }
    } else {
      std::size_t taken = 0;
      if (DecodeUtf8(bytes + i, size - i, c, taken) == Utf8Result::Valid) {
        c = UpperCharacter(c);
        i += taken;
      } else {
        c = NotUtf8 + bytes[i];
        ++i;
      }
    }
    prepared.Upper[length++] = c;
  }
  FinishPrepared(prepared, prepared.Upper, prepared.Fixed, length, firstDot, lastDot, blank);
}

bool MatchPrepared(const PreparedName& name, const MatchPattern& pattern) {
  if (name.Ascii) {
    if (pattern.FixedForm && name.FitsFixedForm) {
      if (pattern.AsciiNever) return false;
      uint64_t low;
      uint32_t high;
      std::memcpy(&low, name.AsciiFixed, sizeof low);
      std::memcpy(&high, name.AsciiFixed + 8, sizeof high);
      return (((low & pattern.AsciiMaskLow) ^ pattern.AsciiValueLow) |
              ((high & pattern.AsciiMaskHigh) ^ pattern.AsciiValueHigh)) == 0;
    }
    return MatchLonger(name, name.AsciiUpper, pattern);
  }
  if (pattern.FixedForm && name.FitsFixedForm) {
    char32_t differ = 0;
    for (std::size_t k = 0; k < FixedNameSize; ++k) differ |= (name.Fixed[k] & pattern.Mask[k]) ^ pattern.Value[k];
    return differ == 0;
  }
  return MatchLonger(name, name.Upper, pattern);
}

bool MatchName(std::string_view name, const MatchPattern& pattern) {
  NameEnd end;
  FindNameEnd(name, end);
  FilespecCandidates candidates;
  BuildFilespecCandidates(&pattern, 1, candidates);
  if (CandidateFilespecs(candidates, end) == 0 || !MayMatch(end, pattern)) return false;
  PreparedName prepared;
  PrepareName(name, prepared);
  return MatchPrepared(prepared, pattern);
}
