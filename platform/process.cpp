// The process: host options and parameters, and termination through the
// exit procedure, alike on every host. What the host itself is asked is in
// process_host.h.
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process_host.h"
#include "platform/run_report.h"
#include "platform/search_slots.h"
#include "platform/source_files.h"
#include "platform/trash.h"

namespace {

// ---------------------------------------------------------------------------
// Host options and parameters

int ArgumentCount = 0;
char** Arguments = nullptr;
int FirstParameterArgument = 0;  // argv index of the first parameter argument
std::size_t ParameterTotal = 0;

// Where the last parameter handed out ended, so that asking for the next one
// continues from there.
std::size_t CursorNumber = 0;
int CursorArgument = 0;
std::size_t CursorOffset = 0;

// The FILE of --list as given, for its message. Written by StartProcess.
const char* ListArgument = nullptr;

bool Separates(char c) { return static_cast<unsigned char>(c) <= 32; }

// Finds the next parameter from (argument, offset) on; false at the end.
bool NextParameter(int& argument, std::size_t& offset, std::string_view& parameter) {
  while (argument < ArgumentCount) {
    const char* text = Arguments[argument];
    std::size_t length = std::strlen(text);
    while (offset < length && Separates(text[offset])) ++offset;
    if (offset < length) {
      std::size_t start = offset;
      while (offset < length && !Separates(text[offset])) ++offset;
      parameter = std::string_view(text + start, offset - start);
      return true;
    }
    ++argument;
    offset = 0;
  }
  return false;
}

// What the usage says of the host: where drive C: is without a mapping, the
// examples and the user breaks.
#if defined(_WIN32)
constexpr const char* UsageStart =
    "sweepo alone deletes at once in the whole current drive, from its root.\n"
    "sweepo -n shows first what it would delete, and deletes nothing.\n";
constexpr const char* UsageDriveOption =
    "  --drive X=DIR   drive letter X is the folder DIR (also --drive=X=DIR;\n"
    "                  repeatable, a later mapping of a letter wins). Without a\n"
    "                  mapping, a letter is the drive of that letter.\n";
constexpr const char* UsageHostPath =
    "A folder is no parameter: name it as a drive (--drive C=FOLDER C:).\n";
constexpr const char* UsageExamples =
    "  sweepo -n --drive C=%USERPROFILE%\\work C:\n"
    "      shows what a run in the folder work would delete, and deletes nothing\n"
    "  sweepo E: /D:30\n"
    "      cleans the stick in drive E: of the backup files 30 days old and older\n"
    "  sweepo --list %TEMP%\\gone.txt --drive W=%USERPROFILE%\\work W: /P:W:\\RUN.LOG\n"
    "      cleans the folder work as drive W:, logs the walk in work\\RUN.LOG and\n"
    "      lists every file deleted in gone.txt in the temporary folder\n";
constexpr const char* UsageBreaks = "Ctrl-C or Ctrl-Break, also at a delete prompt";
#else
constexpr const char* UsageStart =
    "sweepo alone deletes at once in the whole tree below the working directory\n"
    "(drive C:). sweepo -n shows first what it would delete, and deletes nothing.\n";
constexpr const char* UsageDriveOption =
    "  --drive X=DIR   drive letter X is the host directory DIR (also --drive=X=DIR;\n"
    "                  repeatable, a later mapping of a letter wins). Without a\n"
    "                  mapping of C, drive C: is the working directory.\n";
constexpr const char* UsageHostPath =
    "A host path is no parameter: name a directory as a drive (--drive C=PATH C:).\n";
constexpr const char* UsageExamples =
    "  sweepo -n --drive C=$HOME/work C:\n"
    "      shows what a run in ~/work would delete, and deletes nothing\n"
    "  sweepo --drive D=/media/stick D: /D:30\n"
    "      cleans a stick of the backup files 30 days old and older\n"
    "  sweepo --list $HOME/gone.txt --drive C=$HOME/work C: '/P:C:\\SWEEPO.LOG'\n"
    "      cleans ~/work, logs the walk in ~/work/SWEEPO.LOG and lists every\n"
    "      file deleted in ~/gone.txt\n";
constexpr const char* UsageBreaks = "Ctrl-C, also at a delete prompt; SIGINT, SIGTERM, SIGHUP";
#endif

void WriteUsage(std::string_view version) {
  std::printf("SWEEPO %.*s - delete backup and temporary files in all directories of drive(s)\n",
              static_cast<int>(version.size()), version.data());
  std::fputs(
      "\n"
      "Usage: sweepo [host options] [--] [parameters]\n"
      "\n",
      stdout);
  std::fputs(UsageStart, stdout);
  std::fputs(
      "\n"
      "Host options (before the parameters):\n",
      stdout);
  std::fputs(UsageDriveOption, stdout);
  std::fputs(
      "  -n, --dry-run   preview: the same run, but nothing is deleted or changed;\n"
      "                  the summary and the log say \"to delete\"\n"
      "  --list FILE     write the host path of every file deleted (in a preview: to\n"
      "                  delete) into FILE, one a line (also --list=FILE); --list -\n"
      "                  to standard output, the screen then to standard error\n"
      "  --skip NAME     leave every folder named NAME alone: neither entered nor\n"
      "                  counted (repeatable: --skip .git --skip node_modules)\n"
      "  --filespec SPEC delete files matching SPEC too, as if typed at /M, ahead of\n"
      "                  any typed there (repeatable; also --filespec=SPEC):\n"
      "                  --filespec '*~' --filespec '#*#' --filespec '*.orig'\n"
      "  --trash         move every file deleted into the host's trash instead, to\n"
      "                  be restored from there (trash-restore, the file manager);\n"
      "                  the summary and the log say \"trashed\" (in a preview: \"to\n"
      "                  trash\")\n"
      "  --keep-going    keep a file whose delete is refused (access denied, in\n"
      "                  use) and go on: each is named, the run ends with 5\n"
      "  -h, --help      this text\n"
      "  -V, --version   the program's version\n"
      "  --              ends the host options\n"
      "\n"
      "Parameters (letters in either case, separated by blanks or not at all):\n"
      "  CDE:            drives to walk, as letters before one colon (E, D, then C)\n"
      "  /H  /H-         delete hidden files: on / off\n"
      "  /R  /R-         delete read-only files: on / off\n"
      "  /M  /M-         add filespecs manually before the walk: on / off\n"
      "  /Q  /Q-         ask before every delete: on / off\n"
      "  /N  /N-         delete zero-length files: on / off\n"
      "  /D:n            delete only files at least n days old (0 to 99)\n"
      "  /P:path         write a log of the walk to path (give it last: the rest\n"
      "                  is the path, no switch is read from it)\n"
      "  /I              install switches and filespecs as default values (in the\n"
      "                  program file when it is yours to write, else in your own\n"
      "                  defaults file, which every run of yours then reads)\n"
      "  ?               information screen; nothing is deleted\n",
      stdout);
  std::fputs(UsageHostPath, stdout);
  std::fputs(
      "\n"
      "Examples:\n",
      stdout);
  std::fputs(UsageExamples, stdout);
  std::fputs(
      "\n"
      "After the run, standard error names each drive walked and its directory.\n"
      "\n"
      "Exit codes:\n"
      "  0    orderly end (also after the information screen and the install dialog)\n"
      "  2    a host option or parameter is refused (unknown option, --drive to no\n"
      "       directory, a host path as a parameter, the log named as the --list\n"
      "       file), before anything is done\n"
      "  2-86 the DOS error number of a failed file operation: 2 file not found,\n"
      "       3 path not found, 4 too many open files, 5 access denied ...\n"
      "  5    also: an orderly end that kept files under --keep-going\n"
      "  15   invalid drive: the first drive letter names no drive (nothing done)\n"
      "  100  short read      101  short write (a full disk)\n"
      "  106  malformed number (/D: with more than two digits)\n"
      "  150  write-protected disk (a read-only file system)\n"
      "  162  general failure (an I/O error)\n"
      "  201  index out of range\n",
      stdout);
  std::printf("  255  user break (%s)\n", UsageBreaks);
}

#if defined(_WIN32)
constexpr const char* DriveForm = "to clean a folder, name it as a drive: sweepo --drive C=FOLDER C:";
#else
constexpr const char* DriveForm = "to clean a directory, name it as a drive: sweepo --drive C=PATH C:";
#endif

[[noreturn]] void RefuseParameter(std::string_view parameter, const char* what) {
  std::fputs("sweepo: parameter \"", stderr);
  PutSafely(parameter);
  std::fprintf(stderr, "\" %s; %s\n", what, DriveForm);
  EndBeforeStart(2);
}

// Takes one "X=DIR" of --drive.
void TakeDriveOption(const char* value) {
  if (value == nullptr) {
    std::fprintf(stderr, "sweepo: --drive needs a value X=DIR\n");
    EndBeforeStart(2);
  }
  char letter = value[0];
  bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  if (!isLetter || value[1] != '=' || value[2] == '\0') {
    std::fputs("sweepo: --drive ", stderr);
    PutSafely(value);
    std::fputs(": expected a drive letter, \"=\" and a directory\n", stderr);
    EndBeforeStart(2);
  }
  uint16_t status = MapDrive(letter, value + 2);
  if (status != 0) {
    const char* why = status == 3 ? "is not a directory" : "cannot be opened";
    std::fputs("sweepo: --drive ", stderr);
    PutSafely(value);
    std::fputs(": ", stderr);
    PutSafely(value + 2);
    std::fprintf(stderr, " %s\n", why);
    EndBeforeStart(2);
  }
}

// Checks the FILE of --list before anything is acted on: a name, in a
// directory that exists. It is created only once everything is checked.
void CheckListOption(const char* value) {
  if (value == nullptr || value[0] == '\0') {
    std::fprintf(stderr, "sweepo: --list needs a file name\n");
    EndBeforeStart(2);
  }
  // "-" is standard output, which must be there to take the paths.
  if (std::strcmp(value, "-") == 0) {
    if (!StandardStreamWasClosed(1)) return;
    std::fputs("sweepo: --list -: standard output is closed; give it a file or a pipe (--list - >FILE)\n", stderr);
    EndBeforeStart(2);
  }
  ListPlace place = CheckListPlace(value);
  if (place != ListPlace::Usable) {
    std::fputs("sweepo: --list ", stderr);
    PutSafely(value);
    std::fputs(place == ListPlace::NoDirectory ? ": its directory does not exist\n" : ": not a file name\n", stderr);
    EndBeforeStart(2);
  }
}

// Takes the NAME of one --skip: a folder's name, not a path.
void TakeSkipOption(const char* value) {
  if (value == nullptr) {
    std::fprintf(stderr, "sweepo: --skip needs a folder's name\n");
    EndBeforeStart(2);
  }
  std::string_view name(value);
  const char* why = nullptr;
  if (name.empty()) {
    why = "an empty name names no folder";
  } else if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    why = "is a path; --skip takes a folder's name (--skip node_modules), every folder of that name is left alone";
  } else if (name == "." || name == "..") {
    why = "names no folder of its own; --skip takes a folder's name (--skip node_modules)";
  } else if (!SkipFolder(name)) {
    why = "one --skip too many (at most 64 names)";
  }
  if (why == nullptr) return;
  std::fputs("sweepo: --skip ", stderr);
  PutSafely(name);
  std::fputs(name.empty() ? "\"\": " : ": ", stderr);
  std::fprintf(stderr, "%s\n", why);
  EndBeforeStart(2);
}

// The values of --filespec, as given (UTF-8). Written by TakeFilespecOption
// only.
constexpr std::size_t GivenFilespecsKept = 16;
const char* GivenFilespecs[GivenFilespecsKept];
std::size_t GivenFilespecTotal = 0;

// Takes the SPEC of one --filespec: not empty, and made of characters that
// the PC can show, as a filespec typed at manual entry is. What the slots
// refuse is tested once the stored filespecs are known.
void TakeFilespecOption(const char* value) {
  if (value == nullptr) {
    std::fprintf(stderr, "sweepo: --filespec needs a filespec (--filespec '*~')\n");
    EndBeforeStart(2);
  }
  std::string_view given(value);
  std::size_t count = 0;
  char32_t refused = 0;
  PcCodesResult codes = Utf8ToPcCodes(given, nullptr, 0, count, refused);
  if (!given.empty() && codes == PcCodesResult::Valid) {
    if (GivenFilespecTotal < GivenFilespecsKept) GivenFilespecs[GivenFilespecTotal] = value;
    ++GivenFilespecTotal;
    return;
  }
  std::fputs("sweepo: --filespec ", stderr);
  if (given.empty()) {
    std::fputs("\"\": an empty filespec names no file; give one such as --filespec '*~'\n", stderr);
  } else if (codes == PcCodesResult::NotUtf8) {
    PutSafely(given);
    std::fputs(": is not UTF-8 text\n", stderr);
  } else {
    PutSafely(given);
    char utf8[4];
    std::fputs(": the character \"", stderr);
    std::fwrite(utf8, 1, EncodeUtf8(refused, utf8), stderr);
    std::fprintf(stderr, "\" (U+%04X) has no PC code (code page 437); a filespec holds only PC characters\n",
                 static_cast<unsigned>(refused));
  }
  EndBeforeStart(2);
}

// ---------------------------------------------------------------------------
// Parameters that this host refuses
//
// Read as DOS parameters, a host path such as /home/ann/work would switch
// on /H and clean the working directory instead of the place named; a
// Unix habit such as -r, a name or a glob the shell did not expand would
// clean the working directory too. The DOS command line is made of drive
// letters before a colon, switches behind a "/" and "?", so anything else
// is refused before anything is drawn.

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

// ".", "..", "~", a path that starts "./", "../" or "~", or a name of an
// entry of the working directory (what a shell makes of *.bak or a
// folder's name). On Windows also ".\" and "..\", a path from the root of
// the current drive ("\Users", "\\server\share") and one that begins with
// a drive ("C:\Users\ann", "C:work"), where it is no drive of the program
// (`items`: "C:\" and "CD:" are).
bool LooksLikeHostPath(std::string_view text, bool items) {
  if (text == "." || text == ".." || StartsWith(text, "./") || StartsWith(text, "../") || StartsWith(text, "~"))
    return true;
#if defined(_WIN32)
  if (StartsWith(text, ".\\") || StartsWith(text, "..\\")) return true;
  if (!items && (text[0] == '\\' || (text.size() > 2 && IsAsciiLetter(text[0]) && text[1] == ':')))
    return true;
#else
  (void)items;
#endif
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
    for (char ch : whole) blanks = blanks || Separates(ch);
    if (blanks && LooksLikeHostPath(whole, true)) return RefusedParameter{Refusal::HostPath, whole};
    std::size_t pieces = 0;
    std::size_t at = 0;
    while (at < whole.size()) {
      while (at < whole.size() && Separates(whole[at])) ++at;
      std::size_t start = at;
      while (at < whole.size() && !Separates(whole[at])) ++at;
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

void CheckParameters() {
  RefusedParameter refused = FindRefusedParameter(FirstParameterArgument, ArgumentCount, Arguments);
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
                                               "(filespecs are given with --filespec SPEC, with /M before the walk, "
                                               "or installed with /I)"
                                             : "is a host path, not a parameter");
    case Refusal::NoParameter:
      RefuseParameter(refused.Parameter, LooksLikeFilespec(refused.Parameter)
                                             ? "is no drive, switch or \"?\" of sweepo "
                                               "(filespecs are given with --filespec SPEC, with /M before the walk, "
                                               "or installed with /I)"
                                             : "is no drive, switch or \"?\" of sweepo");
    case Refusal::SwitchesJoined:
      RefuseParameter(refused.Parameter, "is no switch of sweepo: every switch needs its own \"/\" (/Q/H, not /QH)");
    case Refusal::Empty:
      std::fprintf(stderr, "sweepo: an empty parameter names nothing; %s\n", DriveForm);
      EndBeforeStart(2);
  }
}

// ---------------------------------------------------------------------------
// Termination

ExitProcedure InstalledExit = nullptr;
ConsoleShutdown InstalledShutdown = nullptr;  // written by SetConsoleShutdown only
bool ExitRunning = false;
bool Ending = false;

[[noreturn]] void EndProcess(uint16_t exitCode) {
  if (!Ending) {
    Ending = true;
    WriteOutUnloggedDeletes();
    FlushTextFiles();
    // The final screen tells the caller what the run did: one that could not
    // be written (a full disk, a reader gone) is a failed write, once the log
    // and the list are complete. An earlier failure keeps its own code.
    int screenError = InstalledShutdown != nullptr ? InstalledShutdown() : 0;
    if (screenError != 0 && exitCode == 0) exitCode = 101;
    WriteRunReport(exitCode, screenError);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  EndHostProcess(exitCode);
}

[[noreturn]] void Terminate(uint16_t exitCode, ErrorLocation where) {
  // Ended again while an exit procedure runs (or while the process ends):
  // at once, with the new code.
  if (ExitRunning || Ending) EndProcess(exitCode);
  ExitRunning = true;
  while (InstalledExit != nullptr) {
    ExitProcedure procedure = InstalledExit;
    InstalledExit = nullptr;
    procedure(exitCode, where);
  }
  EndProcess(exitCode);
}

// The source files are named with "/" on every host (the compiler is given
// them so).
bool EndsWithFile(std::string_view path, std::string_view entry) {
  if (path.size() < entry.size() || path.substr(path.size() - entry.size()) != entry) return false;
  return path.size() == entry.size() || path[path.size() - entry.size() - 1] == '/' ||
         path[path.size() - entry.size() - 1] == '\\';
}

}  // namespace

// ---------------------------------------------------------------------------
// For the host's files

const char* ProgramArgument() { return Arguments != nullptr && ArgumentCount > 0 ? Arguments[0] : nullptr; }

void EndBeforeStart(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  EndHostProcess(static_cast<uint16_t>(exitCode));
}

std::size_t FindInPiece(uint8_t* buffer, std::size_t filled, const uint8_t* pattern, std::size_t length,
                        uint64_t& start, uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  for (std::size_t at = 0; at + length <= filled;) {
    const void* hit = std::memchr(buffer + at, pattern[0], filled - length + 1 - at);
    if (hit == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - buffer);
    if (std::memcmp(buffer + at, pattern, length) == 0) {
      if (count < capacity) offsets[count] = start + at;
      ++count;
    }
    ++at;
  }
  std::size_t kept = length - 1 < filled ? length - 1 : filled;
  std::memmove(buffer, buffer + filled - kept, kept);
  start += filled - kept;
  return kept;
}

// ---------------------------------------------------------------------------
// Host options and parameters

void StartProcess(int argc, char** argv, std::string_view version) {
  BeginHostProcess(argc, argv);
  ArgumentCount = argc;
  Arguments = argv;
  bool help = false;
  bool showVersion = false;
  bool preview = false;
  const char* list = nullptr;
  // Every host option is checked before any is acted on.
  int i = 1;
  while (i < argc) {
    const char* argument = argv[i];
    if (argument[0] != '-') break;
    ++i;
    if (std::strcmp(argument, "--") == 0) break;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      help = true;
    } else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
      showVersion = true;
    } else if (std::strcmp(argument, "--dry-run") == 0 || std::strcmp(argument, "-n") == 0) {
      preview = true;
    } else if (std::strcmp(argument, "--trash") == 0) {
      StartTrash();
    } else if (std::strcmp(argument, "--keep-going") == 0) {
      StartKeepGoing();
    } else if (std::strcmp(argument, "--drive") == 0) {
      TakeDriveOption(i < argc ? argv[i] : nullptr);
      ++i;
    } else if (std::strncmp(argument, "--drive=", 8) == 0) {
      TakeDriveOption(argument + 8);
    } else if (std::strcmp(argument, "--list") == 0) {
      list = i < argc ? argv[i] : nullptr;
      CheckListOption(list);
      ++i;
    } else if (std::strncmp(argument, "--list=", 7) == 0) {
      list = argument + 7;
      CheckListOption(list);
    } else if (std::strcmp(argument, "--skip") == 0) {
      TakeSkipOption(i < argc ? argv[i] : nullptr);
      ++i;
    } else if (std::strncmp(argument, "--skip=", 7) == 0) {
      TakeSkipOption(argument + 7);
    } else if (std::strcmp(argument, "--filespec") == 0) {
      TakeFilespecOption(i < argc ? argv[i] : nullptr);
      ++i;
    } else if (std::strncmp(argument, "--filespec=", 11) == 0) {
      TakeFilespecOption(argument + 11);
    } else {
      std::fputs("sweepo: unknown host option ", stderr);
      PutSafely(argument);
      std::fputs(" (see sweepo --help)\n", stderr);
      EndBeforeStart(2);
    }
  }
  if (help) {
    WriteUsage(version);
    EndBeforeStart(0);
  }
  if (showVersion) {
    std::printf("SWEEPO %.*s\n", static_cast<int>(version.size()), version.data());
    EndBeforeStart(0);
  }

  FirstParameterArgument = i;
  CheckParameters();
  ParameterTotal = 0;
  int argument = FirstParameterArgument;
  std::size_t offset = 0;
  std::string_view parameter;
  while (NextParameter(argument, offset, parameter)) ++ParameterTotal;
  CursorNumber = 0;

  PrepareHostProcess();
  uint16_t status = SetUpDrives();
  if (status != 0) {
    std::fprintf(stderr, "sweepo: the working directory cannot be a drive (DOS error %u)\n",
                 static_cast<unsigned>(status));
    EndBeforeStart(2);
  }
  // Created only once the parameters are checked too (OpenDeletedListWhenChecked).
  if (list != nullptr) {
    ListArgument = list;
    NameDeletedList(list);
  }
  if (preview) StartPreview();
}

void OpenDeletedListWhenChecked() {
  if (OpenDeletedList() == 0) return;
  std::fputs("sweepo: --list ", stderr);
  PutSafely(ListArgument);
  std::fprintf(stderr, ": cannot be created: %s\n", DeletedListFailure());
  EndBeforeStart(2);
}

bool ParametersAccepted(int argc, char** argv, int first) {
  return FindRefusedParameter(first, argc, argv).Why == Refusal::None;
}

std::size_t GivenFilespecCount() { return GivenFilespecTotal; }

std::size_t GivenFilespec(std::size_t n, char* codes, std::size_t capacity) {
  if (n == 0 || n > GivenFilespecTotal || n > GivenFilespecsKept) return 0;
  std::size_t count = 0;
  char32_t refused = 0;
  Utf8ToPcCodes(GivenFilespecs[n - 1], codes, capacity, count, refused);
  return count;
}

void RefuseGivenFilespec(std::size_t n, const char* why) {
  std::fputs("sweepo: --filespec ", stderr);
  if (n >= 1 && n <= GivenFilespecTotal && n <= GivenFilespecsKept) PutSafely(GivenFilespecs[n - 1]);
  std::fprintf(stderr, ": %s\n", why);
  EndBeforeStart(2);
}

std::size_t ParamCount() { return ParameterTotal; }

std::string_view ParamStr(std::size_t n) {
  if (n == 0 || n > ParameterTotal) return {};
  if (CursorNumber == 0 || n <= CursorNumber) {
    CursorNumber = 0;
    CursorArgument = FirstParameterArgument;
    CursorOffset = 0;
  }
  std::string_view parameter;
  while (CursorNumber < n && NextParameter(CursorArgument, CursorOffset, parameter)) ++CursorNumber;
  return CursorNumber == n ? parameter : std::string_view();
}

// ---------------------------------------------------------------------------
// Termination

ExitProcedure GetExitProcedure() { return InstalledExit; }
void SetExitProcedure(ExitProcedure procedure) { InstalledExit = procedure; }
void SetConsoleShutdown(ConsoleShutdown shutdown) { InstalledShutdown = shutdown; }

void Halt(uint16_t exitCode) { Terminate(exitCode, ErrorLocation{}); }

void RunError(uint16_t exitCode, SourcePlace where) { Terminate(exitCode, LocationOf(where)); }

ErrorLocation LocationOf(SourcePlace where) {
  std::string_view file = where.File;
  uint16_t segment = 0xFFFF;
  for (std::size_t i = 0; i < std::size(SourceFileTable); ++i) {
    if (EndsWithFile(file, SourceFileTable[i])) {
      segment = static_cast<uint16_t>(i + 1);
      break;
    }
  }
  uint32_t line = where.Line;
  return ErrorLocation{segment, static_cast<uint16_t>(line > 0xFFFF ? 0xFFFF : line)};
}

// ---------------------------------------------------------------------------
// The program file's name

std::string_view ProperProgramName() {
#if defined(_WIN32)
  return "SWEEPO.EXE";
#else
  return "sweepo";
#endif
}

std::size_t ProgramNameStart(std::string_view programPath) {
#if defined(_WIN32)
  std::size_t separator = programPath.find_last_of("\\/:");
#else
  std::size_t separator = programPath.rfind('/');
#endif
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool HasProperProgramName(std::string_view programPath) {
  std::string_view name = programPath.substr(ProgramNameStart(programPath));
#if defined(_WIN32)
  // Windows compares names without regard to case.
  return EqualIgnoringAsciiCase(name, ProperProgramName());
#else
  return name == ProperProgramName();
#endif
}

// ---------------------------------------------------------------------------
// The program file's store: the same sequence on every host, over the
// host's steps (process_host.h).

namespace {

// The pieces of the store's compare and copy.
alignas(8) uint8_t StoreBuffer[1 << 16];

// How long a store waits for another store that holds the program file.
constexpr int LockWaitRounds = 1000;  // of 10 ms
constexpr int LockAttempts = 20;

// Opens the program file and takes the stores' lock on it, held until the
// store ends. The lock belongs to the file, so a store that waited for it
// makes sure afterwards that the name still names the file it locked: when
// another store put its copy in that name meanwhile, the new file is opened
// and locked in turn. `size` is the locked file's.
uint16_t LockProgramFile(uint64_t& size) {
  // Between the two moves of another store the name briefly names no file:
  // once a file was found there, a name found empty is that store's doing,
  // and this store is refused; a name that never names a file is reported.
  bool found = false;
  uint16_t missing = 0;
  for (int attempt = 0; attempt < LockAttempts; ++attempt) {
    uint16_t status = OpenStoredFile(size);
    if (status == 2 || status == 3) {
      if (found) return ProgramFileRefused;
      missing = status;
      continue;
    }
    if (status != 0) return status;
    found = true;
    StoreLock lock = StoreLock::Busy;
    for (int round = 0; lock == StoreLock::Busy && round < LockWaitRounds; ++round) lock = LockStoredFile();
    if (lock == StoreLock::Busy) {
      // Held by another for longer than any store takes.
      CloseStoredFile();
      return ProgramFileRefused;
    }
    status = StoredFileStillNamed();
    if (status == 0) return 0;
    CloseStoredFile();
    if (status == 2 || status == 3) return ProgramFileRefused;
    if (status != ProgramFileRefused) return status;
  }
  return found ? ProgramFileRefused : missing;
}

// 0 when the `length` bytes at `offset` of the locked file are `expected`,
// ProgramFileRefused when they differ, or a DOS status.
uint16_t CompareStoredBytes(uint64_t offset, const uint8_t* expected, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    std::size_t want = length - done < sizeof StoreBuffer ? length - done : sizeof StoreBuffer;
    std::size_t got = 0;
    if (uint16_t status = ReadStoredFile(StoreBuffer, want, offset + done, got); status != 0) return status;
    if (got == 0) return 100;
    if (std::memcmp(StoreBuffer, expected + done, got) != 0) return ProgramFileRefused;
    done += got;
  }
  return 0;
}

// Writes the locked file's `size` bytes into the copy, the `length` bytes at
// `offset` replaced by `bytes`.
uint16_t CopyPatchedFile(uint64_t size, uint64_t offset, const uint8_t* bytes, std::size_t length) {
  uint64_t position = 0;
  while (position < size) {
    std::size_t want = sizeof StoreBuffer;
    if (size - position < want) want = static_cast<std::size_t>(size - position);
    std::size_t piece = 0;
    if (uint16_t status = ReadStoredFile(StoreBuffer, want, position, piece); status != 0) return status;
    // The file became shorter while it was copied.
    if (piece == 0) return 162;
    // The patched bytes that fall into this piece.
    uint64_t from = offset > position ? offset : position;
    uint64_t to = offset + length < position + piece ? offset + length : position + piece;
    if (from < to)
      std::memcpy(StoreBuffer + (from - position), bytes + (from - offset), static_cast<std::size_t>(to - from));
    if (uint16_t status = WriteStoreCopy(StoreBuffer, piece); status != 0) return status;
    position += piece;
  }
  return 0;
}

}  // namespace

uint16_t FindInProgramFile(std::string_view programPath, const uint8_t* pattern, std::size_t length,
                           uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (length == 0) return 0;
  // The pattern must leave room in the buffer for the next piece of the file.
  if (length > sizeof StoreBuffer / 2) return 8;
  uint16_t status = OpenProgramForReading(programPath);
  if (status != 0) return status;
  // The buffer holds the last length - 1 bytes of the previous piece in
  // front of the next one, so that a place across two reads is found.
  std::size_t kept = 0;
  uint64_t keptStart = 0;  // file offset of StoreBuffer[0]
  for (;;) {
    std::size_t got = 0;
    status = ReadStoredFile(StoreBuffer + kept, sizeof StoreBuffer - kept, keptStart + kept, got);
    if (status != 0 || got == 0) break;
    kept = FindInPiece(StoreBuffer, kept + got, pattern, length, keptStart, offsets, capacity, count);
  }
  CloseStoredFile();
  return status;
}

uint16_t ReadProgramFileAt(std::string_view programPath, uint64_t offset, uint8_t* buffer, std::size_t length) {
  uint16_t status = OpenProgramForReading(programPath);
  if (status != 0) return status;
  std::size_t done = 0;
  while (status == 0 && done < length) {
    std::size_t got = 0;
    status = ReadStoredFile(buffer + done, length - done, offset + done, got);
    if (status == 0 && got == 0) status = 100;
    done += got;
  }
  CloseStoredFile();
  return status;
}

uint16_t PatchProgramFile(std::string_view programPath, uint64_t offset, const uint8_t* expected,
                          const uint8_t* bytes, std::size_t length) {
  uint16_t status = OpenStorePlace(programPath);
  uint64_t size = 0;
  if (status == 0) status = LockProgramFile(size);
  // The bytes to be replaced must all be in the file.
  if (status == 0 && (offset > size || length > size - offset)) status = 100;
  // The bytes as this run found them, in the file that is copied; another
  // store cannot change them while the lock is held.
  if (status == 0) status = CompareStoredBytes(offset, expected, length);
  if (status == 0) status = CreateStoreCopy();
  if (status == 0) status = CopyPatchedFile(size, offset, bytes, length);
  if (status == 0) status = FinishStoreCopy();
  // Still the file that was copied? One put there by a program that takes
  // no lock stays, and the store is refused.
  if (status == 0) status = StoredFileStillNamed();
  if (status == 0) status = RenameStoreCopy();
  return EndStore(status);
}
