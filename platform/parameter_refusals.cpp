// Parameters that this host refuses, alike on every host: what only one host
// calls a path is its own step (process_host.h).
//
// Read as DOS parameters, a host path such as /home/ann/work would switch
// on /H and clean the working directory instead of the place named; a
// Unix habit such as -r, a name or a glob the shell did not expand would
// clean the working directory too. The DOS command line is made of drive
// letters before a colon, switches behind a "/" and "?", so anything else
// is refused before anything is drawn.
#include "platform/parameter_refusals.h"

#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/run_report.h"
#include "platform/text.h"

namespace {

[[noreturn]] void RefuseParameter(std::string_view parameter, const char* what) {
  std::fputs("sweepo: parameter \"", stderr);
  PutSafely(parameter);
  std::fprintf(stderr, "\" %s; %s\n", what, DriveForm);
  EndBeforeStart(2);
}

bool IsAsciiLetter(char c) { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }

// True when `parameter` is made only of the program's drive letters
// (letters and a colon, a backslash may follow), switches ("/H", "/H-",
// "/D:" with digits, "/I", "/?" ...) and "?", the last of them possibly a
// "/P:" with its path, which is all of the rest (`logPath` tells).
bool MadeOfCommandLineItems(std::string_view parameter, bool& logPath) {
  logPath = false;
  if (parameter.empty()) return false;
  std::size_t i = 0;
  while (i < parameter.size()) {
    char c = parameter[i];
    if (c == '?') {
      ++i;
    } else if (IsAsciiLetter(c)) {
      while (i < parameter.size() && IsAsciiLetter(parameter[i])) ++i;
      if (i == parameter.size() || parameter[i] != ':') return false;
      ++i;
      if (i < parameter.size() && parameter[i] == '\\') ++i;
    } else if (c == '/' && i + 1 < parameter.size()) {
      char s = UpperAscii(parameter[i + 1]);
      bool withColon = i + 2 < parameter.size() && parameter[i + 2] == ':';
      if (s == 'P' && withColon) {
        logPath = true;
        return true;
      }
      if (s == 'D' && withColon) {
        i += 3;
        while (i < parameter.size() && parameter[i] >= '0' && parameter[i] <= '9') ++i;
      } else if (s == 'H' || s == 'R' || s == 'M' || s == 'Q' || s == 'N') {
        i += 2;
        if (i < parameter.size() && parameter[i] == '-') ++i;
      } else if (s == 'I' || s == '?') {
        i += 2;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// ".", "..", "~", a path that starts "./", "../" or "~", a path in a form
// that only this host has (`items`: the text is made of the program's
// drives and switches), or a name of an entry of the working directory
// (what a shell makes of *.bak or a folder's name).
bool LooksLikeHostPath(std::string_view text, bool items) {
  if (text == "." || text == ".." || StartsWith(text, "./") || StartsWith(text, "../") || StartsWith(text, "~"))
    return true;
  if (IsHostOwnPathForm(text, items)) return true;
  if (text.empty() || text[0] == '/') return false;
  return WorkingDirectoryHolds(text);
}

bool IsHostOption(std::string_view text) {
  return text == "-h" || text == "-V" || text == "-n" || text == "--help" || text == "--version" ||
         text == "--dry-run" || text == "--drive" || StartsWith(text, "--drive=") || text == "--list" ||
         StartsWith(text, "--list=") || text == "--skip" || StartsWith(text, "--skip=") ||
         text == "--filespec" || StartsWith(text, "--filespec=") || text == "--trash" || text == "--keep-going";
}

// Why a parameter is refused.
enum class Refusal {
  None,
  HostOptionTooLate,  // a host option behind the parameters
  UnknownHostOption,  // another parameter that begins with "-"
  HostPath,
  NoParameter,        // no drive, switch or "?"
  SwitchesJoined,     // switches behind one "/" (/QH)
  Empty,              // an argument with nothing in it
};

struct RefusedParameter {
  Refusal Why = Refusal::None;
  std::string_view Parameter;
};

// True when every piece between the "/"s of `parameter` is made of the
// letters of switches and one of them holds more than one (/QH, /H/RN):
// switches meant, each of which needs its own "/".
bool SwitchesJoined(std::string_view parameter) {
  bool joined = false;
  std::size_t at = 1;
  while (at <= parameter.size()) {
    std::size_t end = parameter.find('/', at);
    if (end == std::string_view::npos) end = parameter.size();
    std::string_view piece = parameter.substr(at, end - at);
    if (piece.empty()) return false;
    for (char c : piece)
      if (std::strchr("HRMQNI-", UpperAscii(c)) == nullptr) return false;
    joined = joined || piece.size() > 1;
    at = end + 1;
  }
  return joined;
}

// True when `parameter` reads as a filespec (*.bak, old.bak, *.~??).
bool LooksLikeFilespec(std::string_view parameter) {
  if (parameter.find_first_of("/\\:") != std::string_view::npos) return false;
  return parameter.find_first_of("*?") != std::string_view::npos || parameter.find('.', 1) != std::string_view::npos;
}

Refusal ParameterRefusal(std::string_view parameter, bool& inLogPath) {
  if (parameter[0] == '-') return IsHostOption(parameter) ? Refusal::HostOptionTooLate : Refusal::UnknownHostOption;
  bool logPath = false;
  bool items = MadeOfCommandLineItems(parameter, logPath);
  // A "/"-parameter is a host path unless it is made of the program's
  // switches and drives (/home/ann is one; /H/R, /D:7 and /QCD: are not).
  // One that names no directory ("/Z", "/D:X7") is said to be no switch.
  if (parameter[0] == '/' && !items) {
    std::string_view first = parameter.substr(1, parameter.find('/', 1) - 1);
    bool switchLike = first.size() == 1 || first.find(':') != std::string_view::npos;
    if (SwitchesJoined(parameter)) return Refusal::SwitchesJoined;
    return switchLike ? Refusal::NoParameter : Refusal::HostPath;
  }
  if (LooksLikeHostPath(parameter, items)) return Refusal::HostPath;
  // Behind "/P:" everything is the log's path.
  if (!inLogPath && !items) return Refusal::NoParameter;
  if (logPath) inLogPath = true;
  return Refusal::None;
}

// The first parameter of arguments [first, count) that is refused.
RefusedParameter FindRefusedParameter(int first, int count, char** arguments) {
  bool inLogPath = false;
  for (int argument = first; argument < count; ++argument) {
    std::string_view whole(arguments[argument]);
    // An argument with blanks in it that as a whole names an entry here
    // ("my dir"), before its pieces are looked at (a drive's form is left
    // to its pieces: "C: /H" is two parameters).
    bool blanks = false;
    for (char ch : whole) blanks = blanks || SeparatesParameters(ch);
    if (blanks && LooksLikeHostPath(whole, true)) return RefusedParameter{Refusal::HostPath, whole};
    std::size_t pieces = 0;
    std::size_t at = 0;
    while (at < whole.size()) {
      while (at < whole.size() && SeparatesParameters(whole[at])) ++at;
      std::size_t start = at;
      while (at < whole.size() && !SeparatesParameters(whole[at])) ++at;
      if (at == start) continue;
      ++pieces;
      std::string_view parameter = whole.substr(start, at - start);
      Refusal why = ParameterRefusal(parameter, inLogPath);
      if (why != Refusal::None) return RefusedParameter{why, parameter};
    }
    if (pieces == 0) return RefusedParameter{Refusal::Empty, whole};
  }
  return RefusedParameter{};
}

}  // namespace

void CheckParameters(int first, int count, char** arguments) {
  RefusedParameter refused = FindRefusedParameter(first, count, arguments);
  switch (refused.Why) {
    case Refusal::None:
      return;
    case Refusal::HostOptionTooLate:
    case Refusal::UnknownHostOption:
      std::fputs("sweepo: ", stderr);
      PutSafely(refused.Parameter);
      std::fputs(refused.Why == Refusal::HostOptionTooLate
                     ? ": host options go before the parameters (see sweepo --help)\n"
                     : ": unknown host option (see sweepo --help)\n",
                 stderr);
      EndBeforeStart(2);
    case Refusal::HostPath:
      RefuseParameter(refused.Parameter, LooksLikeFilespec(refused.Parameter)
                                             ? "is a host path (a name in the working directory), not a parameter "
                                               "(filespecs are given with --filespec FILESPEC, with /M before the walk, "
                                               "or installed with /I)"
                                             : "is a host path, not a parameter");
    case Refusal::NoParameter:
      RefuseParameter(refused.Parameter, LooksLikeFilespec(refused.Parameter)
                                             ? "is no drive, switch or \"?\" of sweepo "
                                               "(filespecs are given with --filespec FILESPEC, with /M before the walk, "
                                               "or installed with /I)"
                                             : "is no drive, switch or \"?\" of sweepo");
    case Refusal::SwitchesJoined:
      RefuseParameter(refused.Parameter, "is no switch of sweepo: every switch needs its own \"/\" (/Q/H, not /QH)");
    case Refusal::Empty:
      std::fprintf(stderr, "sweepo: an empty parameter names nothing; %s\n", DriveForm);
      EndBeforeStart(2);
  }
}

bool ParametersAccepted(int argc, char** argv, int first) {
  return FindRefusedParameter(first, argc, argv).Why == Refusal::None;
}

void RefuseMissingFirstDrive(char letter) {
  letter = UpperAscii(letter);
  std::fprintf(stderr, "sweepo: %c: names no drive (%s); map a directory to it: --drive %c=DIR\n", letter,
               NoDriveReason, letter);
  EndBeforeStart(DosInvalidDrive);
}
