// The process: host options and parameters, termination through the exit
// procedure, the program's own file and its caller.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/host_io.h"
#include "platform/host_specific.h"
#include "platform/run_report.h"
#include "platform/source_files.h"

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

[[noreturn]] void EndBeforeStart(int exitCode) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exitCode);
}

void WriteUsage(std::string_view version) {
  std::printf(
      "SWEEPO %.*s - delete backup and temporary files in all directories of drive(s)\n"
      "\n"
      "Usage: sweepo [host options] [--] [parameters]\n"
      "\n"
      "sweepo alone deletes at once in the whole tree below the working directory\n"
      "(drive C:). sweepo -n shows first what it would delete, and deletes nothing.\n"
      "\n"
      "Host options (before the parameters):\n"
      "  --drive X=DIR   drive letter X is the host directory DIR (also --drive=X=DIR;\n"
      "                  repeatable, a later mapping of a letter wins). Without a\n"
      "                  mapping of C, drive C: is the working directory.\n"
      "  -n, --dry-run   preview: the same run, but nothing is deleted or changed;\n"
      "                  the summary and the log say \"to delete\"\n"
      "  --list FILE     write the host path of every file deleted (in a preview: to\n"
      "                  delete) into FILE, one a line (also --list=FILE)\n"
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
      "  /P:path         write a log of the walk to path (give it last)\n"
      "  /I              install switches and filespecs as default values\n"
      "  ?               information screen; nothing is deleted\n"
      "A host path is no parameter: name a directory as a drive (--drive C=PATH C:).\n"
      "\n"
      "Examples:\n"
      "  sweepo -n --drive C=$HOME/work C:\n"
      "      shows what a run in ~/work would delete, and deletes nothing\n"
      "  sweepo --drive D=/media/stick D: /D:30\n"
      "      cleans a stick of the backup files 30 days old and older\n"
      "  sweepo --list $HOME/gone.txt --drive C=$HOME/work C: '/P:C:\\SWEEPO.LOG'\n"
      "      cleans ~/work, logs the walk in ~/work/SWEEPO.LOG and lists every\n"
      "      file deleted in ~/gone.txt\n"
      "\n"
      "After the run, standard error names each drive walked and its directory.\n"
      "\n"
      "Exit codes:\n"
      "  0    orderly end (also after the information screen and the install dialog)\n"
      "  2    a host option or parameter is refused (unknown option, --drive to no\n"
      "       directory, a host path as a parameter), before anything is done\n"
      "  2-86 the DOS error number of a failed file operation: 2 file not found,\n"
      "       3 path not found, 4 too many open files, 5 access denied ...\n"
      "  100  short read      101  short write (a full disk)\n"
      "  106  malformed number (/D: with more than two digits)\n"
      "  150  write-protected disk (a read-only file system)\n"
      "  162  general failure (an I/O error)\n"
      "  201  index out of range\n"
      "  255  user break (Ctrl-C, also at a delete prompt; SIGINT, SIGTERM, SIGHUP)\n",
      static_cast<int>(version.size()), version.data());
}

constexpr const char* DriveForm = "to clean a directory, name it as a drive: sweepo --drive C=PATH C:";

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
  std::string_view path(value);
  std::size_t slash = path.find_last_of('/');
  char directory[PATH_MAX];
  bool fits = path.size() < sizeof directory;
  if (fits && slash == std::string_view::npos) {
    std::memcpy(directory, ".", 2);
  } else if (fits) {
    std::size_t length = slash == 0 ? 1 : slash;
    std::memcpy(directory, value, length);
    directory[length] = '\0';
  }
  struct stat facts;
  bool named = fits && slash != path.size() - 1;
  if (!named || ::stat(directory, &facts) != 0 || !S_ISDIR(facts.st_mode)) {
    std::fputs("sweepo: --list ", stderr);
    PutSafely(path);
    std::fputs(named ? ": its directory does not exist\n" : ": not a file name\n", stderr);
    EndBeforeStart(2);
  }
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
// folder's name).
bool LooksLikeHostPath(std::string_view text) {
  if (text == "." || text == ".." || StartsWith(text, "./") || StartsWith(text, "../") || StartsWith(text, "~"))
    return true;
  if (text.empty() || text[0] == '/' || text.size() >= PATH_MAX) return false;
  char name[PATH_MAX];
  std::memcpy(name, text.data(), text.size());
  name[text.size()] = '\0';
  struct stat facts;
  return ::fstatat(AT_FDCWD, name, &facts, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsHostOption(std::string_view text) {
  return text == "-h" || text == "-V" || text == "-n" || text == "--help" || text == "--version" ||
         text == "--dry-run" || text == "--drive" || StartsWith(text, "--drive=") || text == "--list" ||
         StartsWith(text, "--list=");
}

// Why a parameter is refused.
enum class Refusal {
  None,
  HostOptionTooLate,  // a host option behind the parameters
  UnknownHostOption,  // another parameter that begins with "-"
  HostPath,
  NoParameter,        // no drive, switch or "?"
  Empty,              // an argument with nothing in it
};

struct RefusedParameter {
  Refusal Why = Refusal::None;
  std::string_view Parameter;
};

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
    return switchLike ? Refusal::NoParameter : Refusal::HostPath;
  }
  if (LooksLikeHostPath(parameter)) return Refusal::HostPath;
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
    // ("my dir"), before its pieces are looked at.
    bool blanks = false;
    for (char ch : whole) blanks = blanks || Separates(ch);
    if (blanks && LooksLikeHostPath(whole)) return RefusedParameter{Refusal::HostPath, whole};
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
      RefuseParameter(refused.Parameter, "is a host path, not a parameter");
    case Refusal::NoParameter:
      RefuseParameter(refused.Parameter, "is no drive, switch or \"?\" of sweepo");
    case Refusal::Empty:
      std::fprintf(stderr, "sweepo: an empty parameter names nothing; %s\n", DriveForm);
      EndBeforeStart(2);
  }
}

// Deep trees hold one directory handle a level.
void RaiseHandleLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  rlim_t wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
  // An unlimited hard limit is still bounded by the system's maximum.
  limit.rlim_cur = wanted < (rlim_t{1} << 20) ? wanted : (rlim_t{1} << 20);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A write to a pipe whose reader has gone is a failed write, which the
// writer reports, never a signal that ends the process past the exit
// procedure.
void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

// Who the running program's own file is, so that no delete takes it.
bool ProgramKnown = false;
uint64_t ProgramDevice = 0;
uint64_t ProgramInode = 0;

void TakeProgramIdentity() {
  struct stat facts;
  bool known = false;
  int handle = OpenOwnProgram();
  if (handle >= 0) {
    known = ::fstat(handle, &facts) == 0;
    ::close(handle);
  }
  char path[PATH_MAX + 1];
  std::size_t length = 0;
  if (!known && ReadOwnProgramPath(Arguments != nullptr && ArgumentCount > 0 ? Arguments[0] : nullptr, path,
                                   length) == 0)
    known = ::stat(path, &facts) == 0;
  if (!known) return;
  ProgramKnown = true;
  ProgramDevice = static_cast<uint64_t>(facts.st_dev);
  ProgramInode = static_cast<uint64_t>(facts.st_ino);
}

// ---------------------------------------------------------------------------
// Termination

ExitProcedure InstalledExit = nullptr;
bool ExitRunning = false;
bool Ending = false;

[[noreturn]] void EndProcess(uint16_t exitCode) {
  if (!Ending) {
    Ending = true;
    FlushTextFiles();
    ShutdownConsole();
    WriteRunReport(exitCode);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(exitCode & 0xFF);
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

bool EndsWithFile(std::string_view path, std::string_view entry) {
  if (path.size() < entry.size() || path.substr(path.size() - entry.size()) != entry) return false;
  return path.size() == entry.size() || path[path.size() - entry.size() - 1] == '/';
}

// ---------------------------------------------------------------------------
// The program file

// A host path split into its directory, opened, and its final name.
struct HostPlace {
  int Directory = -1;
  char Name[NAME_MAX + 1];
};

uint16_t OpenPlace(std::string_view path, HostPlace& place) {
  if (path.empty() || path.size() >= PATH_MAX) return 3;
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() > NAME_MAX) return 3;
  char directory[PATH_MAX];
  if (slash == std::string_view::npos) {
    std::memcpy(directory, ".", 2);
  } else if (slash == 0) {
    std::memcpy(directory, "/", 2);
  } else {
    std::memcpy(directory, path.data(), slash);
    directory[slash] = '\0';
  }
  std::memcpy(place.Name, name.data(), name.size());
  place.Name[name.size()] = '\0';
  place.Directory = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place.Directory < 0) return DosErrorFor(errno, HostOperation::Path);
  return 0;
}

void ClosePlace(HostPlace& place) {
  if (place.Directory >= 0) ::close(place.Directory);
  place.Directory = -1;
}

uint16_t OpenProgramFile(std::string_view path, int& handle) {
  char name[PATH_MAX];
  if (path.empty() || path.size() >= sizeof name) return 3;
  std::memcpy(name, path.data(), path.size());
  name[path.size()] = '\0';
  handle = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return DosErrorFor(errno, HostOperation::File);
  return 0;
}

alignas(8) uint8_t CopyBuffer[1 << 16];

// The program file that argv[0] names, resolved once, at the first call
// (before anything moves the working directory).
char ArgumentProgram[PATH_MAX + 1];
int ArgumentProgramError = -1;  // -1: not resolved yet

// The copies of a store are named ".sweepo-store-PID-N" while they have a
// name; one whose process has ended is left over from a store that was
// killed, and the next store removes it.
constexpr char CopyPrefix[] = ".sweepo-store-";

void RemoveDeadCopies(int directory) {
  int scan = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* entries = ::fdopendir(scan);
  if (entries == nullptr) {
    ::close(scan);
    return;
  }
  while (struct dirent* entry = ::readdir(entries)) {
    const char* name = entry->d_name;
    constexpr std::size_t prefixLength = sizeof CopyPrefix - 1;
    if (std::strncmp(name, CopyPrefix, prefixLength) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name + prefixLength, &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    if (pid == static_cast<long>(::getpid())) continue;
    // Alive (or another user's, which may not be looked at): left alone.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(entries), name, 0);
  }
  ::closedir(entries);
}

int CreateNamedCopy(int directory, char (&copyName)[NAME_MAX + 1]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(copyName, sizeof copyName, "%s%ld-%d", CopyPrefix, static_cast<long>(::getpid()), attempt);
    int copy = ::openat(directory, copyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy >= 0) return copy;
    if (errno != EEXIST) break;
  }
  copyName[0] = '\0';
  return -1;
}

// Gives a complete unnamed copy its name, for the rename over the program
// file. False with errno set.
bool NameUnnamedCopy(int copy, int directory, char (&copyName)[NAME_MAX + 1]) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(copyName, sizeof copyName, "%s%ld-%d", CopyPrefix, static_cast<long>(::getpid()), attempt);
    int error = NameUnnamedFile(copy, directory, copyName);
    if (error == 0) return true;
    errno = error;
    if (error != EEXIST) break;
  }
  copyName[0] = '\0';
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The portable ways of the host-specific calls

int ProgramPathFromArgument(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length) {
  if (ArgumentProgramError < 0) {
    ArgumentProgramError = ENOENT;
    char found[PATH_MAX];
    if (argument0 == nullptr || *argument0 == '\0') {
    } else if (std::strchr(argument0, '/') != nullptr) {
      ArgumentProgramError = ::realpath(argument0, found) != nullptr ? 0 : errno;
    } else {
      // A bare name was found on PATH, as the shell finds it: in the first
      // directory that holds an executable regular file of that name.
      const char* search = std::getenv("PATH");
      if (search == nullptr) search = "/usr/bin:/bin";
      std::size_t nameLength = std::strlen(argument0);
      while (ArgumentProgramError != 0) {
        const char* end = std::strchr(search, ':');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - search) : std::strlen(search);
        char candidate[PATH_MAX];
        if (length + 1 + nameLength < sizeof candidate) {
          if (length == 0) {
            std::memcpy(candidate, ".", 2);
            length = 1;
          } else {
            std::memcpy(candidate, search, length);
          }
          candidate[length] = '/';
          std::memcpy(candidate + length + 1, argument0, nameLength + 1);
          struct stat facts;
          if (::stat(candidate, &facts) == 0 && S_ISREG(facts.st_mode) && ::access(candidate, X_OK) == 0 &&
              ::realpath(candidate, found) != nullptr)
            ArgumentProgramError = 0;
        }
        if (end == nullptr) break;
        search = end + 1;
      }
    }
    if (ArgumentProgramError == 0) std::memcpy(ArgumentProgram, found, std::strlen(found) + 1);
  }
  if (ArgumentProgramError != 0) return ArgumentProgramError;
  length = std::strlen(ArgumentProgram);
  std::memcpy(path, ArgumentProgram, length + 1);
  return 0;
}

int RenameWithoutReplacingByLink(int directory, const char* from, const char* to) {
  // The link fails when the name exists: nothing can come in between.
  if (::linkat(directory, from, directory, to, 0) == 0) {
    if (::unlinkat(directory, from, 0) == 0) return 0;
    int error = errno;
    ::unlinkat(directory, to, 0);
    return error;
  }
  int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) return error;
  // A file system without hard links: a look, then the rename.
  struct stat facts;
  if (::fstatat(directory, to, &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------------
// Host options and parameters

void StartProcess(int argc, char** argv, std::string_view version) {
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

  // The whole root file system only when it is named.
  char working[PATH_MAX];
  if (DriveRoot(3).empty() && ::getcwd(working, sizeof working) != nullptr && std::strcmp(working, "/") == 0) {
    std::fprintf(stderr,
                 "sweepo: the working directory is /, the whole file system; to clean it all the same: "
                 "sweepo --drive C=/ C:\n");
    EndBeforeStart(2);
  }

  RaiseHandleLimit();
  IgnoreBrokenPipes();
  TakeProgramIdentity();
  uint16_t status = SetUpDrives();
  if (status != 0) {
    std::fprintf(stderr, "sweepo: the working directory cannot be a drive (DOS error %u)\n",
                 static_cast<unsigned>(status));
    EndBeforeStart(2);
  }
  if (list != nullptr && OpenDeletedList(list) != 0) {
    std::fputs("sweepo: --list ", stderr);
    PutSafely(list);
    std::fprintf(stderr, ": cannot be created: %s\n", DeletedListFailure());
    EndBeforeStart(2);
  }
  if (preview) StartPreview();
}

bool ParametersAccepted(int argc, char** argv, int first) {
  return FindRefusedParameter(first, argc, argv).Why == Refusal::None;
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
// The program file

uint16_t ReadProgramPath(PathText& path) {
  char target[PATH_MAX + 1];
  std::size_t length = 0;
  int error = ReadOwnProgramPath(Arguments != nullptr && ArgumentCount > 0 ? Arguments[0] : nullptr, target, length);
  if (error == ENAMETOOLONG) return 201;
  if (error != 0) return DosErrorFor(error, HostOperation::File);
  if (length > PathCapacity) return 201;
  SetText(path, std::string_view(target, length));
  return 0;
}

uint16_t RenameProgramFile(std::string_view programPath, std::string_view newName) {
  if (newName.empty() || newName.size() > NAME_MAX || newName.find('/') != std::string_view::npos) return 3;
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  char target[NAME_MAX + 1];
  std::memcpy(target, newName.data(), newName.size());
  target[newName.size()] = '\0';
  // Never onto a file that is there already (DOS refuses; the host would
  // replace it).
  int error = RenameWithoutReplacing(place.Directory, place.Name, target);
  ClosePlace(place);
  return DosErrorFor(error, HostOperation::File);
}

uint16_t FindInProgramFile(std::string_view programPath, const uint8_t* pattern, std::size_t length,
                           uint64_t* offsets, std::size_t capacity, std::size_t& count) {
  count = 0;
  if (length == 0) return 0;
  // The pattern must leave room in the buffer for the next piece of the file.
  if (length > sizeof CopyBuffer / 2) return 8;
  int handle;
  uint16_t status = OpenProgramFile(programPath, handle);
  if (status != 0) return status;
  // The buffer holds the last length - 1 bytes of the previous piece in
  // front of the next one, so that a place across two reads is found.
  std::size_t kept = 0;
  uint64_t keptStart = 0;  // file offset of CopyBuffer[0]
  for (;;) {
    ssize_t got = ReadSome(handle, CopyBuffer + kept, sizeof CopyBuffer - kept);
    if (got < 0) {
      status = DosErrorFor(errno, HostOperation::File);
      break;
    }
    if (got == 0) break;
    std::size_t filled = kept + static_cast<std::size_t>(got);
    for (std::size_t at = 0; at + length <= filled;) {
      const void* hit = std::memchr(CopyBuffer + at, pattern[0], filled - length + 1 - at);
      if (hit == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - CopyBuffer);
      if (std::memcmp(CopyBuffer + at, pattern, length) == 0) {
        if (count < capacity) offsets[count] = keptStart + at;
        ++count;
      }
      ++at;
    }
    kept = length - 1 < filled ? length - 1 : filled;
    std::memmove(CopyBuffer, CopyBuffer + filled - kept, kept);
    keptStart += filled - kept;
  }
  ::close(handle);
  return status;
}

uint16_t ReadProgramFileAt(std::string_view programPath, uint64_t offset, uint8_t* buffer,
                           std::size_t length) {
  int handle;
  uint16_t status = OpenProgramFile(programPath, handle);
  if (status != 0) return status;
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = ReadSomeAt(handle, buffer + done, length - done, offset + done);
    if (got < 0) {
      status = DosErrorFor(errno, HostOperation::File);
      break;
    }
    if (got == 0) {
      status = 100;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(handle);
  return status;
}

bool IsProgramFile(uint64_t device, uint64_t inode) {
  return ProgramKnown && device == ProgramDevice && inode == ProgramInode;
}

bool ProgramFileWritable(std::string_view programPath) {
  HostPlace place;
  if (OpenPlace(programPath, place) != 0) return false;
  // A read-only program file (its owner-write bit clear) is not changed,
  // also by a user whom the host would let write it anyway (root).
  struct stat facts;
  bool writable = ::fstatat(place.Directory, place.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(facts.st_mode) && (facts.st_mode & S_IWUSR) != 0 &&
                  ::faccessat(place.Directory, place.Name, W_OK, AT_EACCESS) == 0 &&
                  ::faccessat(place.Directory, ".", W_OK, AT_EACCESS) == 0;
  ClosePlace(place);
  return writable;
}

uint16_t PatchProgramFile(std::string_view programPath, uint64_t offset, const uint8_t* bytes,
                          std::size_t length) {
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  int original = ::openat(place.Directory, place.Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (original < 0) {
    status = DosErrorFor(errno, HostOperation::File);
    ClosePlace(place);
    return status;
  }
  struct stat facts;
  if (::fstat(original, &facts) != 0 || !S_ISREG(facts.st_mode) || (facts.st_mode & S_IWUSR) == 0) {
    ::close(original);
    ClosePlace(place);
    return 5;
  }
  uint64_t size = static_cast<uint64_t>(facts.st_size);
  if (offset > size || length > size - offset) {
    // The bytes to be replaced are not all in the file.
    ::close(original);
    ClosePlace(place);
    return 100;
  }

  RemoveDeadCopies(place.Directory);
  // The copy: an unnamed file in the program's directory until it is
  // complete, so that a store killed meanwhile leaves nothing behind; where
  // the host has no unnamed files, a new name made only by this call.
  char copyName[NAME_MAX + 1];
  copyName[0] = '\0';
  int copy = CreateUnnamedFile(place.Directory, 0600);
  bool unnamed = copy >= 0;
  if (copy < 0) {
    copy = CreateNamedCopy(place.Directory, copyName);
    if (copy < 0) {
      status = DosErrorFor(errno, HostOperation::Write);
      ::close(original);
      ClosePlace(place);
      return status;
    }
  }

  int error = 0;
  uint64_t position = 0;
  while (error == 0 && position < size) {
    std::size_t want = sizeof CopyBuffer;
    if (size - position < want) want = static_cast<std::size_t>(size - position);
    ssize_t got = ReadSomeAt(original, CopyBuffer, want, position);
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) {
      // The file became shorter while it was copied.
      error = EIO;
      break;
    }
    std::size_t piece = static_cast<std::size_t>(got);
    // The patched bytes that fall into this piece.
    uint64_t from = offset > position ? offset : position;
    uint64_t to = offset + length < position + piece ? offset + length : position + piece;
    if (from < to)
      std::memcpy(CopyBuffer + (from - position), bytes + (from - offset), static_cast<std::size_t>(to - from));
    if (!WriteWhole(copy, CopyBuffer, piece, error)) break;
    position += piece;
  }
  if (error == 0) {
    // The owner where the user may give it (root storing another user's
    // program), then the permission bits, which a change of owner can clear.
    if (::fchown(copy, facts.st_uid, facts.st_gid) != 0) {
    }
    if (::fchmod(copy, facts.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(copy) != 0) error = errno;
  if (error == 0) {
    // Still the file that was copied?
    struct stat now;
    if (::fstatat(place.Directory, place.Name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (now.st_dev != facts.st_dev || now.st_ino != facts.st_ino) {
      error = EBUSY;
    }
  }
  if (error == 0 && unnamed && !NameUnnamedCopy(copy, place.Directory, copyName)) error = errno;
  if (error == 0 && ::renameat(place.Directory, copyName, place.Directory, place.Name) != 0) error = errno;
  if (::close(copy) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) {
    if (copyName[0] != '\0') ::unlinkat(place.Directory, copyName, 0);
  } else {
    ::fsync(place.Directory);
  }
  ::close(original);
  ClosePlace(place);
  return DosErrorFor(error, HostOperation::Write);
}

uint16_t SetProgramFileTime(std::string_view programPath, uint32_t packedTime) {
  DateTime stamp;
  UnpackTime(packedTime, stamp);
  struct tm local = {};
  local.tm_year = stamp.Year - 1900;
  local.tm_mon = stamp.Month - 1;
  local.tm_mday = stamp.Day;
  local.tm_hour = stamp.Hour;
  local.tm_min = stamp.Minute;
  local.tm_sec = stamp.Second;
  local.tm_isdst = -1;
  time_t when = std::mktime(&local);
  if (when == static_cast<time_t>(-1)) return 5;
  HostPlace place;
  uint16_t status = OpenPlace(programPath, place);
  if (status != 0) return status;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  int error = ::utimensat(place.Directory, place.Name, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  ClosePlace(place);
  return DosErrorFor(error, HostOperation::File);
}

void ReadBootSector(uint8_t, uint8_t (&sector)[512]) {
  std::memset(sector, 0, sizeof sector);
  sector[16] = 2;
  // The running program's own file, also after a store has put a new copy
  // in its place (the copy lies in the same directory, on the same file
  // system).
  int handle = OpenOwnProgram();
  if (handle < 0) {
    PathText path;
    if (ReadProgramPath(path) != 0) return;
    char name[PATH_MAX + 1];
    std::memcpy(name, path.Chars, path.Length);
    name[path.Length] = '\0';
    handle = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return;
  }
  if (OnRamDisk(handle)) sector[16] = 1;
  ::close(handle);
}

// ---------------------------------------------------------------------------
// The caller

bool CallerCheck() {
  if (!::isatty(0)) return false;
  char parent[PATH_MAX + 1];
  // A parent that cannot be looked at is not known to be another program.
  if (!ReadParentProgram(parent)) return false;

  // Without a list of shells no parent is known to be one.
  int shells = ::open("/etc/shells", O_RDONLY | O_CLOEXEC);
  if (shells < 0) return true;
  static char list[16384];
  std::size_t filled = 0;
  for (;;) {
    ssize_t got = ReadSome(shells, list + filled, sizeof list - 1 - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(shells);
  list[filled] = '\0';
  bool shell = false;
  char* line = list;
  while (!shell && *line != '\0') {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    char* start = line;
    while (*start == ' ' || *start == '\t') ++start;
    std::size_t length = std::strlen(start);
    while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t' || start[length - 1] == '\r'))
      start[--length] = '\0';
    if (start[0] == '/') {
      char resolved[PATH_MAX];
      if (::realpath(start, resolved) != nullptr && std::strcmp(resolved, parent) == 0) shell = true;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return !shell;
}
