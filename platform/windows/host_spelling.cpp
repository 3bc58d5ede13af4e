// How Windows spells names and paths: without regard to case, with a
// backslash between names, and lines that end in CR LF.
#include "platform/process.h"
#include "platform/process_host.h"

const char HostPathSeparator = '\\';
const std::string_view HostLineEnd = "\r\n";
const std::string_view DefaultsFolderName = "SWEEPO";

std::string_view ProperProgramName() { return "SWEEPO.EXE"; }

// A final name follows either separator, or the colon of a drive.
std::size_t ProgramNameStart(std::string_view programPath) {
  std::size_t separator = programPath.find_last_of("\\/:");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Windows compares names without regard to case.
bool SameHostSpelling(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

namespace {

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool IsAsciiLetter(char c) { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }

}  // namespace

// A path from the current directory with backslashes, one from the root of
// the current drive, and one that begins with a drive.
bool IsHostOwnPathForm(std::string_view text, bool items) {
  if (StartsWith(text, ".\\") || StartsWith(text, "..\\")) return true;
  return !items && (text[0] == '\\' || (text.size() > 2 && IsAsciiLetter(text[0]) && text[1] == ':'));
}
