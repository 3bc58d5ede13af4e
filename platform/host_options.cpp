// Host options and parameters, alike on every host: StartProcess reads the
// host options, has the parameters checked and keeps them for ParamStr.
// What the host itself is asked is in process_host.h.
#include "platform/process.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/deleted_list.h"
#include "platform/files.h"
#include "platform/parameter_refusals.h"
#include "platform/process_host.h"
#include "platform/run_report.h"
#include "platform/search_slots.h"
#include "platform/trash.h"
#include "platform/usage.h"

namespace {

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

// Finds the next parameter from (argument, offset) on; false at the end.
bool NextParameter(int& argument, std::size_t& offset, std::string_view& parameter) {
  while (argument < ArgumentCount) {
    const char* text = Arguments[argument];
    std::size_t length = std::strlen(text);
    while (offset < length && SeparatesParameters(text[offset])) ++offset;
    if (offset < length) {
      std::size_t start = offset;
      while (offset < length && !SeparatesParameters(text[offset])) ++offset;
      parameter = std::string_view(text + start, offset - start);
      return true;
    }
    ++argument;
    offset = 0;
  }
  return false;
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

// Takes the FILESPEC of one --filespec: not empty, and made of characters that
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

}  // namespace

const char* ProgramArgument() { return Arguments != nullptr && ArgumentCount > 0 ? Arguments[0] : nullptr; }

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
  CheckParameters(FirstParameterArgument, ArgumentCount, Arguments);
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
