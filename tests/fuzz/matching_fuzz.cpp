// The filespec matcher against a plain reference: the fixed 8+1+3 form
// compared position by position for names that fit it, and the parts of a
// longer name matched whole. Input: one byte for the filespec's length, the
// filespec, then the found name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/matching.h"
#include "params/parameter_block.h"

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The name and extension of a text: what follows the last backslash or
// colon, split at its first dot.
void Parts(std::string_view text, std::string& name, std::string& extension, bool& dot) {
  std::size_t cut = text.find_last_of("\\:");
  if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
  std::size_t first = text.find('.');
  dot = first != std::string_view::npos;
  name = std::string(text.substr(0, first));
  extension = dot ? std::string(text.substr(first + 1)) : std::string();
}

// The 12 positions: name part cut to 8 and padded, the dot or a blank, the
// extension cut to 3 and padded.
std::string Positions(std::string_view text) {
  std::string name, extension;
  bool dot = false;
  Parts(text, name, extension, dot);
  name = name.substr(0, 8);
  extension = extension.substr(0, 3);
  std::string out = name + std::string(8 - name.size(), ' ');
  out += dot ? '.' : ' ';
  out += extension + std::string(3 - extension.size(), ' ');
  return out;
}

// A '*' makes itself and the rest of its part '?'; without an extension part
// a '*' of the name runs on through the extension.
std::string Pattern(std::string_view filespec) {
  std::string s = Positions(filespec);
  std::string name, extension;
  bool dot = false;
  Parts(filespec, name, extension, dot);
  std::string out = s;
  bool star = false;
  for (int k = 0; k < 8; ++k) {
    if (s[k] == '*') star = true;
    if (star) out[k] = '?';
  }
  if (star && !dot) {
    for (int k = 8; k < 12; ++k) out[k] = '?';
  } else {
    star = false;
    for (int k = 9; k < 12; ++k) {
      if (s[k] == '*') star = true;
      if (star) out[k] = '?';
    }
  }
  return out;
}

bool FitsFixedForm(std::string_view name) {
  std::size_t dots = 0;
  for (char c : name) dots += c == '.';
  std::size_t first = name.find('.');
  std::size_t body = first == std::string_view::npos ? name.size() : first;
  std::size_t extension = first == std::string_view::npos ? 0 : name.size() - first - 1;
  return dots <= 1 && body <= 8 && extension <= 3;
}

// One part of a long name against one part of the filespec.
bool PartMatches(std::string_view text, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size()) {
      if (pattern[i] == '?' || pattern[i] == ' ') continue;
      return false;
    }
    if (pattern[i] != '?' && pattern[i] != text[i]) return false;
  }
  return text.size() <= pattern.size();
}

bool Reference(std::string_view found, std::string_view filespec) {
  std::string name = Upper(found);
  if (FitsFixedForm(name)) {
    std::string positions = Positions(name), pattern = Pattern(filespec);
    for (int k = 0; k < 12; ++k)
      if (pattern[k] != '?' && pattern[k] != positions[k]) return false;
    return true;
  }
  // A longer name is never cut: its extension begins at its last dot, and
  // each of its parts must match the filespec's part, which is not cut
  // either.
  std::string specName, specExtension;
  bool specDot = false;
  Parts(filespec, specName, specExtension, specDot);
  std::size_t last = name.rfind('.');
  std::string body = last == std::string::npos ? name : name.substr(0, last);
  if (!PartMatches(body, specName)) return false;
  if (!specDot) return specName.find('*') != std::string::npos || last == std::string::npos;
  if (last == std::string::npos) return false;
  return PartMatches(name.substr(last + 1), specExtension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t specLength = data[0] % 13;
  if (size < 1 + specLength) return 0;
  std::string filespec = Upper(std::string_view(reinterpret_cast<const char*>(data + 1), specLength));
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
