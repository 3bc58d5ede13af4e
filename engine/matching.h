// Filespec normalisation and matching.
//
// Once per run, before the first drive is walked, BuildExpandedSpecs turns
// every filespec in use into a MatchPattern. During the walk each found name
// is prepared once (PrepareName) and compared with the patterns
// (MatchPrepared). Neither a name nor a filespec is ever cut before it is
// compared: a cut name would let *.BAK take IMPORTANT.BAKERY, a cut filespec
// would let *.cpp~ take main.cpp and report_v2.c take report_v.c.
//
// A filespec of the fixed form (its directory part dropped: a name part of
// at most 8 characters, an extension of at most 3, at most one dot, and no
// character behind a '*' in its part; *.BAK, A*.B?K, *.~??, README) keeps the
// DOS rules:
//   - against a name that fits 8.3 (at most 8 characters, a dot and at most
//     3 more, no blank), the 12 positions of the fixed 8+1+3 form compared
//     one by one, a '?' accepting any character or a blank of the padding;
//   - against a longer name (a name part over 8 characters, an extension
//     over 3, more than one dot, or a blank in it) the whole name, its
//     extension beginning at its last dot, under the same rules without the
//     lengths: a '*' accepts the rest of its part, '?' any one character or
//     a position past the end of its part, and a filespec without an
//     extension part whose name part holds a '*' accepts any extension.
// Any other filespec (*.cpp~, report_v2.c, *.orig, *~, #*#, *X.BAK) is a
// pattern of the whole name, against every name, short or long: '*' accepts
// any run of characters (dots too), '?' exactly one character, every other
// character only itself, and the whole name must be consumed.
//
// Both sides are compared as characters in upper case: a name as the
// characters its UTF-8 spells (a byte that is not UTF-8 is a character of its
// own that no filespec letter equals), a filespec as the characters of its PC
// codes. '?' is one character, however many bytes spell it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/text.h"

constexpr std::size_t FixedNameSize = 12;

struct MatchPattern {
  // The fixed form in the filespec's own codes: each position a literal
  // character or '?'.
  char Chars[FixedNameSize];
  // True when the filespec fits the fixed form; false for a pattern of the
  // whole name.
  bool FixedForm;
  // The fixed form as upper-cased characters for a comparison of all 12
  // positions at once: a '?' position has a zero mask and a zero value.
  char32_t Mask[FixedNameSize];
  char32_t Value[FixedNameSize];
  // The same in bytes, for a name all of whose bytes are ASCII: positions 0
  // to 7 in the Low words, 8 to 11 in the High ones. AsciiNever when a
  // literal position holds a character above ASCII, which no such name has.
  uint64_t AsciiMaskLow, AsciiValueLow;
  uint32_t AsciiMaskHigh, AsciiValueHigh;
  bool AsciiNever;
  // The filespec's parts as upper-cased characters, split at its dot and not
  // cut, for names longer than 8.3 (a fixed-form filespec), or the whole
  // filespec in Name (a pattern of the whole name).
  char32_t Name[FilespecCapacity];
  uint8_t NameLength;
  char32_t Extension[FilespecCapacity];
  uint8_t ExtensionLength;
  bool HasExtension;
  bool NameHasStar;
  // What the quick test of a found name (MayMatch) reads of the pattern: the
  // extension part of a fixed-form filespec that has one, or the end of a
  // pattern of the whole name (TailLength characters of Name behind its last
  // '*', all of them when it holds none); nothing for a fixed-form filespec
  // without an extension part.
  uint8_t QuickTest;
  uint8_t TailLength;
  bool WholeHasStar;
};

// MatchPattern::QuickTest values.
constexpr uint8_t QuickNone = 0;
constexpr uint8_t QuickExtension = 1;
constexpr uint8_t QuickTail = 2;

// Where a found name's last dot is, for the quick test: the name's bytes as
// the host spells them, ExtensionStart the byte behind the last '.' (Size
// when there is none).
struct NameEnd {
  const uint8_t* Bytes;
  std::size_t Size;
  std::size_t ExtensionStart;
  bool HasDot;
};

// A found name made ready for comparison with any number of patterns: its
// upper-cased characters, and its fixed form when it fits 8.3. A name all of
// whose bytes are ASCII (most names) is held in bytes, AsciiFixed and
// AsciiUpper; any other in characters, Fixed and Upper.
struct PreparedName {
  bool Ascii;
  bool FitsFixedForm;
  uint8_t AsciiFixed[FixedNameSize];
  // Whole words of 8 bytes are written: room for the last one.
  uint8_t AsciiUpper[(NameCapacity + 8) / 8 * 8];
  char32_t Fixed[FixedNameSize];
  char32_t Upper[NameCapacity];
  std::size_t Length;      // in characters
  std::size_t BodyLength;  // characters up to the last dot
  bool HasDot;
};

struct NameParts {
  std::string_view Name;       // up to the first '.', at most 8 characters
  std::string_view Extension;  // from that '.' on, the dot included, at most 4
};

// Drops the directory part (up to the last backslash or colon) and splits the
// rest at its first dot, cutting the name part to 8 and the extension part
// (with its dot) to 4 characters.
NameParts SplitName(std::string_view name);
// The 12-character fixed form: name part padded to 8, extension part padded
// to 4.
void FixedName(std::string_view name, char (&fixed)[FixedNameSize]);
// The filespec without its directory part (up to the last backslash or
// colon).
std::string_view FilespecName(std::string_view filespec);
// True when a filespec (its directory part dropped) fits the fixed form.
bool FitsFixedForm(std::string_view filespec);
// The MatchPattern of a filespec of at most 12 characters in PC codes.
MatchPattern ExpandFilespec(std::string_view filespec);
// Fills entries 1 to SpecCount of ExpandedSpecs from FileSpecList.
void BuildExpandedSpecs();
// True when a found name (as the host spells it) matches the pattern.
bool MatchName(std::string_view name, const MatchPattern& pattern);
// The same in steps, so that a name tried against several patterns is
// prepared once, and only when a quick look at its end leaves a match
// possible: FindNameEnd once a name, then for each pattern MayMatch, which is
// false only when MatchPrepared would be false too, and only then
// PrepareName (once) and MatchPrepared. The quick look reads the bytes
// behind the last dot (or the last few bytes) and no further than the first
// byte above ASCII from the end, which it takes for a possible match.
inline void FindNameEnd(std::string_view name, NameEnd& end);
inline bool MayMatch(const NameEnd& name, const MatchPattern& pattern);
// Before MayMatch, for many patterns at once: which of them may take a name,
// by the first byte of its extension alone (whether it has a dot, an empty
// extension, or which byte begins it). A pattern whose bit is clear cannot
// take the name; one whose bit is set may (MayMatch and MatchPrepared
// decide).
struct FilespecCandidates {
  uint16_t ByExtension[258];  // by that byte; 256: no dot; 257: an empty extension
};
void BuildFilespecCandidates(const MatchPattern* patterns, int count, FilespecCandidates& table);
inline uint16_t CandidateFilespecs(const FilespecCandidates& table, const NameEnd& name) {
  if (!name.HasDot) return table.ByExtension[256];
  if (name.ExtensionStart == name.Size) return table.ByExtension[257];
  return table.ByExtension[name.Bytes[name.ExtensionStart]];
}
void PrepareName(std::string_view name, PreparedName& prepared);
bool MatchPrepared(const PreparedName& name, const MatchPattern& pattern);

// The upper case of a character under Unicode's simple mapping, for every
// character whose upper case is that of a letter the PC character set holds
// (a to z, the accented Latin letters, f-hook, the Greek ones): so also
// dotless i and long s, which are I and S, and the Greek symbol forms of
// theta, phi, pi and epsilon. Every other character as it is, since no
// filespec character can equal it in either case.
constexpr char32_t UpperCharacter(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  if (c == 0x192) return 0x191;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;
  if (c == 0x3D1) return 0x398;
  if (c == 0x3D5) return 0x3A6;
  if (c == 0x3D6) return 0x3A0;
  if (c == 0x3F5) return 0x395;
  return c;
}

// The high bit of each byte of a word that is zero, and only of those.
constexpr uint64_t ZeroBytes(uint64_t word) {
  constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7F;
  return ~(((word & Low7) + Low7) | word | Low7);
}

// The place in memory of the first and of the last byte marked in a word of
// ZeroBytes (at least one is).
constexpr std::size_t FirstMarkedByte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
}
constexpr std::size_t LastMarkedByte(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return 7 - static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  return 7 - static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// Every name of every directory passes here.
inline void FindNameEnd(std::string_view name, NameEnd& end) {
  end.Bytes = reinterpret_cast<const uint8_t*>(name.data());
  end.Size = name.size();
  // The place behind the last dot, 0 for none, looked for from the end: a
  // name of 8 bytes or more in words of 8 bytes, each byte that is a dot
  // marked in its high bit, so that a name with an extension of up to 7
  // bytes takes one word. The first word of a name that is not a multiple
  // of 8 long overlaps the bytes already looked at, which hold no dot.
  std::size_t behind = 0;
  std::size_t size = end.Size;
  if (size >= 8) {
    constexpr uint64_t Dots = 0x2E2E2E2E2E2E2E2E;
    uint64_t word;
    std::size_t left = size;  // the bytes before `left` are still to be looked at
    for (;;) {
      std::size_t from = left >= 8 ? left - 8 : 0;
      std::memcpy(&word, end.Bytes + from, sizeof word);
      if (uint64_t marks = ZeroBytes(word ^ Dots)) {
        behind = from + LastMarkedByte(marks) + 1;
        break;
      }
      if (from == 0) break;
      left = from;
    }
  } else {
    for (std::size_t k = size; k > 0; --k) {
      if (end.Bytes[k - 1] == '.') {
        behind = k;
        break;
      }
    }
  }
  end.HasDot = behind != 0;
  end.ExtensionStart = end.HasDot ? behind : size;
}

inline bool MayMatch(const NameEnd& name, const MatchPattern& pattern) {
  // Up to the first byte above ASCII every byte read is one character of the
  // name, so what is compared there is compared exactly; from that byte on
  // the characters are not known without decoding, and a match stays
  // possible. A '.' is never part of a character spelled in more than one
  // byte, so the last dot byte is the last dot character.
  if (pattern.QuickTest == QuickExtension) {
    // Both rules of the fixed form need a dot, and the extension behind the
    // last one compared part-wise: in the 12 positions of a name that fits
    // 8.3 (where the first dot is the last one) as in a longer name.
    if (!name.HasDot) return false;
    const uint8_t* extension = name.Bytes + name.ExtensionStart;
    std::size_t length = name.Size - name.ExtensionStart;
    for (std::size_t i = 0; i < pattern.ExtensionLength; ++i) {
      char32_t c = pattern.Extension[i];
      if (c == '*') return true;
      if (i >= length) {
        if (c == '?') continue;
        return false;
      }
      if (extension[i] >= 0x80) return true;
      if (c != '?' && c != UpperCharacter(extension[i])) return false;
    }
    // Each of the first bytes was a character: any byte more is at least one
    // character more than the part holds.
    return length <= pattern.ExtensionLength;
  }
  if (pattern.QuickTest == QuickTail) {
    // The characters behind the pattern's last '*' take exactly as many at
    // the end of the name; a name of fewer bytes has fewer characters.
    std::size_t tail = pattern.TailLength;
    if (name.Size < tail) return false;
    const char32_t* end = pattern.Name + pattern.NameLength - tail;
    const uint8_t* bytes = name.Bytes + name.Size - tail;
    for (std::size_t i = tail; i-- > 0;) {
      if (bytes[i] >= 0x80) return true;
      if (end[i] != '?' && end[i] != UpperCharacter(bytes[i])) return false;
    }
    // Without a '*' the name is the tail and nothing before it.
    return pattern.WholeHasStar || name.Size == tail;
  }
  return true;
}

constexpr int ExpandedSpecCount = 13;
// The patterns of the filespecs in use and their number (the low byte of
// SpecCount, at most 13). Written by BuildExpandedSpecs only, once a run.
extern MatchPattern ExpandedSpecs[ExpandedSpecCount];
extern int ExpandedSpecsInUse;
// Which of them may take a name (see CandidateFilespecs). Written by
// BuildExpandedSpecs only, with them.
extern FilespecCandidates ExpandedCandidates;
