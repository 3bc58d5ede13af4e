// How a POSIX host spells names and paths: byte for byte, with a slash
// between names, and lines that end in LF.
#include "platform/process.h"
#include "platform/process_host.h"

const char HostPathSeparator = '/';
const std::string_view HostLineEnd = "\n";
const std::string_view DefaultsFolderName = "sweepo";

std::string_view ProperProgramName() { return "sweepo"; }

std::size_t ProgramNameStart(std::string_view programPath) {
  std::size_t separator = programPath.rfind('/');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Names that differ in case are different names.
bool SameHostSpelling(std::string_view a, std::string_view b) { return a == b; }

// Every path of a POSIX host has a form that the model knows already.
bool IsHostOwnPathForm(std::string_view, bool) { return false; }
