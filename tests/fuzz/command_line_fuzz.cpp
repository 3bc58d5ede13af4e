// The command line from the process's arguments to the switches and the
// drives: what is refused is refused, and what is taken gives a drive letter
// or the start drive, switches of 0 or 1, an age of 0 to 99, the log path as
// it was typed and a drive loop that ends. Input: arguments separated by
// zero bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "params/parameter_block.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/run_state.h"

namespace {

std::string Drive;

bool DriveSpec(std::string_view drive) {
  return drive.empty() || (drive.size() == 2 && drive[0] >= 'A' && drive[0] <= 'Z' && drive[1] == ':');
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty working directory of its own, which is also drive C: no
  // argument names an entry there.
  const char* temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/sweepo-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) std::abort();
  Drive = "C=" + pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"sweepo", "--drive", Drive, "--"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) arguments.push_back(current);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  if (!ParametersAccepted(argc, argv.data(), 4)) return 0;

  StartProcess(argc, argv.data(), "fuzz");
  InitialParameters.Values = FactoryDefaults;
  ClearLogState();
  CommandText.Length = 0;
  SetText(CurrentDrive, "C:");
  static PathText logPath;
  logPath.Length = 0;
  if (ParamCount() >= 1) {
    if (!JoinCommandText()) return 0;
    if (!ReadCommandSwitches(logPath)) return 0;
  }
  if (!ReadDaysSwitch()) return 0;

  const ParameterValues& p = InitialParameters.Values;
  for (uint8_t value : {p.Hidden, p.ReadOnly, p.Manual, p.Question, p.NulFiles})
    if (value > 1) std::abort();
  if (p.DaysOld > 99) std::abort();
  DriveSpecText drive;
  if (FirstDrive(drive) && !DriveSpec(drive.view())) std::abort();
  // The log path is what was typed behind the first "/P:", case kept.
  std::size_t log = CommandText.view().find("/P:");
  if (log != std::string_view::npos) {
    std::string_view typedTail = CommandText.view().substr(log + 3);
    if (!SameIgnoringCase(logPath.view(), typedTail)) std::abort();
  } else if (!logPath.empty()) {
    std::abort();
  }
  // Each pass of the drive loop takes one letter off: it ends.
  std::size_t passes = 0;
  std::size_t letters = CommandText.Length;
  while (NextDrive(drive)) {
    if (!DriveSpec(drive.view())) std::abort();
    if (++passes > letters + 1) std::abort();
  }
  return 0;
}
