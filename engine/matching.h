// Filespec normalisation and matching.
//
// Once per run, before the first drive is walked, BuildExpandedSpecs turns
// every filespec in use into a MatchPattern: 12 characters in the fixed
// 8+1+3 form of FixedName, each a literal character or '?'. During the walk
// MatchName compares each found name, upper-cased, with the patterns.
//
// Names that fit 8.3 are compared position by position in the fixed form.
// A longer name (a name part over 8 characters, an extension over 3, or more
// than one dot) is never cut before it is compared, since cutting would let
// *.BAK take IMPORTANT.BAKERY: it matches only when the whole name matches,
// its extension beginning at its last dot, under the same rules without the
// lengths (a '*' accepts the rest of its part, characters after a '*' in the
// same part are ignored, '?' accepts any one character or a position past the
// end of the part, and a filespec without an extension part whose name part
// holds a '*' accepts any extension).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

constexpr std::size_t FixedNameSize = 12;

struct MatchPattern {
  // The fixed form: each position a literal character or '?'.
  char Chars[FixedNameSize];
  // The same as masks for a comparison in two words: a '?' position has a
  // zero mask byte.
  uint64_t Mask0;
  uint64_t Value0;
  uint32_t Mask1;
  uint32_t Value1;
  // The filespec's parts, split at its first dot and not cut to 8 and 3 (a
  // filespec *.TEMP must take X.TEMP), for names longer than 8.3.
  char Name[FixedNameSize];
  uint8_t NameLength;
  char Extension[FixedNameSize];
  uint8_t ExtensionLength;
  bool HasExtension;
  bool NameHasStar;
};

// A found name made ready for comparison with any number of patterns: its
// fixed form when it fits 8.3, else its upper-cased parts.
struct PreparedName {
  bool FitsFixedForm;
  char Fixed[FixedNameSize];
  char Upper[NameCapacity];
  std::size_t Length;
  std::size_t BodyLength;  // up to the last dot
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
// The MatchPattern of a filespec of at most 12 characters.
MatchPattern ExpandFilespec(std::string_view filespec);
// Fills entries 1 to SpecCount of ExpandedSpecs from FileSpecList.
void BuildExpandedSpecs();
// True when a found name (as the host spells it; compared upper-cased)
// matches the pattern.
bool MatchName(std::string_view name, const MatchPattern& pattern);
// The same in two steps, so that a name tried against several patterns is
// prepared once.
void PrepareName(std::string_view name, PreparedName& prepared);
bool MatchPrepared(const PreparedName& name, const MatchPattern& pattern);

constexpr int ExpandedSpecCount = 13;
// The patterns of the filespecs in use and their number (the low byte of
// SpecCount, at most 13). Written by BuildExpandedSpecs only, once a run.
extern MatchPattern ExpandedSpecs[ExpandedSpecCount];
extern int ExpandedSpecsInUse;
