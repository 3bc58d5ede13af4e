// The filespec matcher against a plain reference, on characters: for a
// filespec of the fixed form, the 8+1+3 positions compared one by one for
// names that fit 8.3 and the parts of a longer name matched whole; any other
// filespec matched against the whole name by a recursive search. Input: one
// byte for the filespec's length, the filespec (PC codes), then the found
// name (UTF-8 or not).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/matching.h"
#include "params/parameter_block.h"
#include "platform/codepage.h"

namespace {

using Chars = std::u32string;

Chars NameCharacters(std::string_view name) {
  Chars out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    std::size_t length = 0;
    if (DecodeUtf8(bytes + i, name.size() - i, c, length) == Utf8Result::Valid) {
      out += UpperCharacter(c);
      i += length;
    } else {
      out += char32_t{0x110000} + bytes[i];
      ++i;
    }
  }
  return out;
}

Chars FilespecCharacters(std::string_view filespec) {
  Chars out;
  for (char code : filespec) {
    uint8_t c = static_cast<uint8_t>(code);
    out += UpperCharacter(c >= 0x20 && c < 0x7F ? char32_t{c} : Cp437ToUnicode(c));
  }
  return out;
}

Chars DropDirectory(const Chars& text) {
  std::size_t cut = text.find_last_of(U"\\:");
  return cut == Chars::npos ? text : text.substr(cut + 1);
}

// The name and extension of a text, split at its first dot.
void Parts(const Chars& text, Chars& name, Chars& extension, bool& dot) {
  std::size_t first = text.find(U'.');
  dot = first != Chars::npos;
  name = text.substr(0, first);
  extension = dot ? text.substr(first + 1) : Chars();
}

// The 12 positions: name part cut to 8 and padded, the dot or a blank, the
// extension cut to 3 and padded.
Chars Positions(const Chars& text) {
  Chars name, extension;
  bool dot = false;
  Parts(text, name, extension, dot);
  name = name.substr(0, 8);
  extension = extension.substr(0, 3);
  Chars out = name + Chars(8 - name.size(), U' ');
  out += dot ? U'.' : U' ';
  out += extension + Chars(3 - extension.size(), U' ');
  return out;
}

// A '*' makes itself and the rest of its part '?'; without an extension part
// a '*' of the name runs on through the extension.
Chars Pattern(const Chars& filespec) {
  Chars s = Positions(filespec), out = s;
  Chars name, extension;
  bool dot = false;
  Parts(filespec, name, extension, dot);
  bool star = false;
  for (int k = 0; k < 8; ++k) {
    if (s[k] == U'*') star = true;
    if (star) out[k] = U'?';
  }
  if (star && !dot) {
    for (int k = 8; k < 12; ++k) out[k] = U'?';
  } else {
    star = false;
    for (int k = 9; k < 12; ++k) {
      if (s[k] == U'*') star = true;
      if (star) out[k] = U'?';
    }
  }
  return out;
}

bool FitsEightThree(const Chars& name) {
  if (name.find(U' ') != Chars::npos) return false;
  std::size_t dots = 0;
  for (char32_t c : name) dots += c == U'.';
  std::size_t first = name.find(U'.');
  std::size_t body = first == Chars::npos ? name.size() : first;
  std::size_t extension = first == Chars::npos ? 0 : name.size() - first - 1;
  return dots <= 1 && body <= 8 && extension <= 3;
}

bool FilespecFits(const Chars& filespec) {
  Chars name, extension;
  bool dot = false;
  Parts(filespec, name, extension, dot);
  if (name.size() > 8 || extension.size() > 3 || extension.find(U'.') != Chars::npos) return false;
  for (const Chars* part : {&name, &extension}) {
    std::size_t star = part->find(U'*');
    if (star != Chars::npos && star + 1 != part->size()) return false;
  }
  return true;
}

// One part of a long name against one part of the filespec.
bool PartMatches(const Chars& text, const Chars& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == U'*') return true;
    if (i >= text.size()) {
      if (pattern[i] == U'?') continue;
      return false;
    }
    if (pattern[i] != U'?' && pattern[i] != text[i]) return false;
  }
  return text.size() <= pattern.size();
}

// The whole name against a pattern: which prefixes of the name each prefix
// of the pattern can match, row by row.
bool WholeMatches(const Chars& text, const Chars& pattern) {
  std::vector<char> row(text.size() + 1, 0), next(text.size() + 1, 0);
  row[0] = 1;
  for (char32_t p : pattern) {
    next.assign(text.size() + 1, 0);
    for (std::size_t k = 0; k <= text.size(); ++k) {
      if (p == U'*') {
        next[k] = row[k] || (k > 0 && next[k - 1]);
      } else if (k > 0 && row[k - 1] && (p == U'?' || p == text[k - 1])) {
        next[k] = 1;
      }
    }
    row.swap(next);
  }
  return row[text.size()] != 0;
}

bool Reference(std::string_view found, std::string_view typed) {
  Chars name = NameCharacters(found);
  Chars filespec = DropDirectory(FilespecCharacters(typed));
  if (!FilespecFits(filespec)) return WholeMatches(name, filespec);
  if (FitsEightThree(name)) {
    Chars positions = Positions(name), pattern = Pattern(filespec);
    for (int k = 0; k < 12; ++k)
      if (pattern[k] != U'?' && pattern[k] != positions[k]) return false;
    return true;
  }
  // A longer name is never cut: its extension begins at its last dot, and
  // each of its parts must match the filespec's part, which is not cut
  // either.
  Chars specName, specExtension;
  bool specDot = false;
  Parts(filespec, specName, specExtension, specDot);
  std::size_t last = name.rfind(U'.');
  Chars body = last == Chars::npos ? name : name.substr(0, last);
  if (!PartMatches(body, specName)) return false;
  if (!specDot) return specName.find(U'*') != Chars::npos || last == Chars::npos;
  if (last == Chars::npos) return false;
  return PartMatches(name.substr(last + 1), specExtension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t specLength = data[0] % 13;
  if (size < 1 + specLength) return 0;
  std::string filespec(reinterpret_cast<const char*>(data + 1), specLength);
  std::string name(reinterpret_cast<const char*>(data + 1 + specLength), size - 1 - specLength);
  // Only what the program holds: a filespec that passed the validity test,
  // and a name the directory search can return.
  if (filespec.empty() || !IsValidFilespec(filespec)) return 0;
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return 0;
  for (unsigned char c : name)
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return 0;
  bool got = MatchName(name, ExpandFilespec(filespec));
  if (got != Reference(name, filespec)) std::abort();
  return 0;
}
