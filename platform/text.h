// Length-limited texts.
//
// Every text of the program is length-prefixed with a fixed maximum. The
// maxima that DOS imposed (67 for a directory path and the command text, 79
// for a full file path, 12 for a name) are replaced on this host by the
// host's own limits, and nothing is ever cut to fit: a cut path names another
// file (a delete path cut short deletes another file, a log path cut short
// empties one). Assigning or appending a text that does not fit fails and
// leaves the text as it was; the code that builds a path tests the result
// and refuses what does not fit.
//
// A text holds bytes. Names and paths hold the host's spelling (UTF-8 on
// most hosts); the console turns them into screen characters when it writes
// them.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The ASCII letters a to z as A to Z, every other byte as it is. DOS
// compares names, drive letters and switches in upper case; only the ASCII
// letters have a case there, and a byte of a UTF-8 character is never
// changed.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Each of the `length` characters of `text` as UpperAscii gives it, in place.
constexpr void UpperCaseText(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = UpperAscii(text[i]);
}

// True when the two texts differ at most in the case of ASCII letters.
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// A host path (a DOS path of this host, drive letter, colon and the names
// below the drive's root; or a host path such as the program file's). The
// host's limit, as the build gives it where it chooses the host
// (CMakeLists.txt): PATH_MAX on a POSIX host, 4096 on Windows.
constexpr std::size_t PathCapacity = SWEEPO_HOST_PATH_CAPACITY;
// A name of one directory entry, as the host spells it.
constexpr std::size_t NameCapacity = 255;
// The whole command line of the process.
constexpr std::size_t CommandCapacity = std::size_t{1} << 21;
// A filespec as stored in the parameter block.
constexpr std::size_t FilespecCapacity = 12;
// A drive: its letter and a colon.
constexpr std::size_t DriveSpecCapacity = 2;

template <std::size_t Capacity>
struct Text {
  std::size_t Length = 0;
  char Chars[Capacity];

  static constexpr std::size_t capacity() { return Capacity; }
  std::string_view view() const { return std::string_view(Chars, Length < Capacity ? Length : Capacity); }
  operator std::string_view() const { return view(); }
  bool empty() const { return Length == 0; }
};

using PathText = Text<PathCapacity>;
using NameText = Text<NameCapacity>;
using FilespecText = Text<FilespecCapacity>;
using DriveSpecText = Text<DriveSpecCapacity>;

// Replaces the contents of `text` by `value`. False, with the text
// unchanged, when `value` does not fit.
template <std::size_t C>
bool SetText(Text<C>& text, std::string_view value) {
  if (value.size() > C) return false;
  if (!value.empty() && text.Chars != value.data()) std::memmove(text.Chars, value.data(), value.size());
  text.Length = value.size();
  return true;
}

// Appends `value`. False, with the text unchanged, when it does not fit.
template <std::size_t C>
bool AppendText(Text<C>& text, std::string_view value) {
  if (value.size() > C - text.Length) return false;
  if (!value.empty()) std::memmove(text.Chars + text.Length, value.data(), value.size());
  text.Length += value.size();
  return true;
}

// Appends one character. False, with the text unchanged, when it is full.
template <std::size_t C>
bool AppendChar(Text<C>& text, char c) {
  if (text.Length >= C) return false;
  text.Chars[text.Length++] = c;
  return true;
}

// Cuts the text to at most `length` characters.
template <std::size_t C>
void TruncateText(Text<C>& text, std::size_t length) {
  if (length < text.Length) text.Length = length;
}

// Removes the character at 0-based position `index` when there is one.
template <std::size_t C>
void DeleteChar(Text<C>& text, std::size_t index) {
  if (index >= text.Length) return;
  std::memmove(text.Chars + index, text.Chars + index + 1, text.Length - index - 1);
  --text.Length;
}
