// The command-line rules: CommandText, the drives taken from it in turn,
// the switches, the age and the log path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "params/parameter_block.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/run_state.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

struct Outcome {
  std::string drives;  // every CurrentDrive the drive loop walks, in order
  int hidden, readOnly, manual, question, nulFiles, daysOld;
  std::string logPath;
  std::string logFileName;
};

// What a run does with a CommandText: the first drive and switches, the age,
// and the drives the loop takes one after another.
Outcome Apply(const std::string& commandText) {
  InitialParameters.Values = FactoryDefaults;
  ClearLogState();
  SetText(CommandText, commandText);
  SetText(CurrentDrive, "C:");
  ApplyCommandSwitches();
  DriveSpecText drive;
  if (FirstDrive(drive)) SetText(CurrentDrive, drive);
  ApplyDaysSwitch();
  Outcome out{};
  out.drives = std::string(CurrentDrive.view());
  for (int pass = 0; pass < 30 && NextDrive(drive); ++pass) out.drives.append(" ").append(drive.view());
  const ParameterValues& p = InitialParameters.Values;
  out.hidden = p.Hidden;
  out.readOnly = p.ReadOnly;
  out.manual = p.Manual;
  out.question = p.Question;
  out.nulFiles = p.NulFiles;
  out.daysOld = p.DaysOld;
  out.logPath = std::string(LogPath.view());
  out.logFileName = std::string(LogFileName.view());
  if (LogEnabled) CloseLog();
  return out;
}

class CommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Log files of the cases are created on drive C, a temporary directory.
    static TempDir drive;
    MakeDirs(drive / "LOG");
    ASSERT_EQ(MapDrive('C', drive.path().c_str()), 0);
    ASSERT_EQ(SetUpDrives(), 0);
    ASSERT_EQ(ChangeDirectory("C:\\"), 0);
  }
};

TEST_F(CommandLine, Rules) {
  struct Case {
    const char* commandText;
    Outcome expected;
  } cases[] = {
      //                              drives       H  R  M  Q  N  D   log path
      {"C:/Q", {"C:", 0, 0, 0, 1, 0, 0, "", ""}},
      {"/H/H-", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},
      {"/H-/H", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},  // a "-" form always wins
      {"/R/M/N", {"C:", 0, 1, 1, 0, 1, 0, "", ""}},
      {"/QH", {"C:", 0, 0, 0, 1, 0, 0, "", ""}},    // each switch needs its own "/"
      {"CD:", {"D: C:", 0, 0, 0, 0, 0, 0, "", ""}},
      {"CDE:/Q", {"E: D: C:", 0, 0, 0, 1, 0, 0, "", ""}},
      {"C:D:", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},   // the second letter stands behind the first colon
      {"/QCD:", {"D: C: Q:", 0, 0, 0, 1, 0, 0, "", ""}},  // no "/" two places before the colon after C
      {"/D:5", {"C:", 0, 0, 0, 0, 0, 5, "", ""}},
      {"/D:05", {"C:", 0, 0, 0, 0, 0, 5, "", ""}},
      {"/D:", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},
      {"/D:X7", {"C:", 0, 0, 0, 0, 0, 7, "", ""}},
      {"/D:99/H", {"C:", 1, 0, 0, 0, 0, 99, "", ""}},
      {"1:", {"", 0, 0, 0, 0, 0, 0, "", ""}},          // not a letter: the start drive
      {":X", {"", 0, 0, 0, 0, 0, 0, "", ""}},
      {"C:/P:C:\\LOG\\RUN.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:\\LOG\\RUN.LOG", "RUN.LOG"}},
      {"/P:C:\\RUN.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:\\RUN.LOG", "RUN.LOG"}},  // its colon belongs to /P:
      // Everything behind "/P:" is the log path: no switch, drive or age is read from it.
      {"/P:RUN.LOG/Q", {"C:", 0, 0, 0, 0, 0, 0, "RUN.LOG/Q", "Q"}},
      {"/P:C:/LOG/R.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:/LOG/R.LOG", "R.LOG"}},
      {"/P:C:/LOG/NEW.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:/LOG/NEW.LOG", "NEW.LOG"}},
      {"/P:C:/LOG/H.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:/LOG/H.LOG", "H.LOG"}},
      {"/P:", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},      // nothing behind /P: gives no log
      {"/P:LOG\\MORE.THAN.EIGHT", {"C:", 0, 0, 0, 0, 0, 0, "LOG\\MORE.THAN.EIGHT", "MORE.THAN.EIGHT"}},
      {"?/I", {"C:", 0, 0, 0, 0, 0, 0, "", ""}},
      // The drive colon is neither the colon of "/D:" nor at or behind "/P:".
      {"/D:0D:", {"D:", 0, 0, 0, 0, 0, 0, "", ""}},
      {"/D:5CD:", {"D: C:", 0, 0, 0, 0, 0, 5, "", ""}},
      {"/D:/D:7E:", {"E:", 0, 0, 0, 0, 0, 0, "", ""}},
      {"/D:30/QCD:", {"D: C: Q:", 0, 0, 0, 1, 0, 30, "", ""}},
      {"/P:C:\\LOG\\D.LOG", {"C:", 0, 0, 0, 0, 0, 0, "C:\\LOG\\D.LOG", "D.LOG"}},
      {"/D:7/P:C:\\LOG\\D.LOG", {"C:", 0, 0, 0, 0, 0, 7, "C:\\LOG\\D.LOG", "D.LOG"}},
  };
  for (const auto& c : cases) {
    // "RUN.LOG/Q" names the file Q in a directory RUN.LOG of the current
    // directory; elsewhere RUN.LOG is a file.
    bool inDirectory = std::string(c.commandText) == "/P:RUN.LOG/Q";
    if (inDirectory) {
      MakeDirs(std::string(DriveRoot(3)) + "/HERE/RUN.LOG");
      ASSERT_EQ(ChangeDirectory("C:\\HERE"), 0);
    }
    Outcome got = Apply(c.commandText);
    if (inDirectory) {
      ASSERT_EQ(ChangeDirectory("C:\\"), 0);
    }
    const Outcome& e = c.expected;
    EXPECT_EQ(got.drives, e.drives) << c.commandText;
    EXPECT_EQ(got.hidden, e.hidden) << c.commandText;
    EXPECT_EQ(got.readOnly, e.readOnly) << c.commandText;
    EXPECT_EQ(got.manual, e.manual) << c.commandText;
    EXPECT_EQ(got.question, e.question) << c.commandText;
    EXPECT_EQ(got.nulFiles, e.nulFiles) << c.commandText;
    EXPECT_EQ(got.daysOld, e.daysOld) << c.commandText;
    EXPECT_EQ(got.logPath, e.logPath) << c.commandText;
    EXPECT_EQ(got.logFileName, e.logFileName) << c.commandText;
  }
}

// The information screen and the install dialog are asked for in front of the
// log path only.
TEST_F(CommandLine, InfoAndInstallAreNeverReadFromTheLogPath) {
  struct Case {
    const char* commandText;
    bool info, install;
  } cases[] = {
      {"?", true, false},
      {"C:/I", false, true},
      {"?/I/P:C:/RUN.LOG", true, true},
      {"/P:C:/WHAT?.LOG", false, false},
      {"/P:C:/LOG/I.LOG", false, false},
  };
  for (const auto& c : cases) {
    SetText(CommandText, c.commandText);
    EXPECT_EQ(CommandHolds("?"), c.info) << c.commandText;
    EXPECT_EQ(CommandHolds("/I"), c.install) << c.commandText;
  }
}

TEST_F(CommandLine, DaysSwitchWithoutParametersKeepsTheStoredAge) {
  InitialParameters.Values = FactoryDefaults;
  InitialParameters.Values.DaysOld = 42;
  CommandText.Length = 0;
  ApplyDaysSwitch();
  EXPECT_EQ(InitialParameters.Values.DaysOld, 42);
  InitialParameters.Values = FactoryDefaults;
}

TEST_F(CommandLine, LogPathEmptiesTheFileItNames) {
  std::string root(DriveRoot(3));
  WriteFile(root + "/LOG/OLD.LOG", "previous contents");
  WriteFile(root + "/LOG/OTHER.LOG", "untouched");
  Apply("/P:C:\\LOG\\OLD.LOG");
  EXPECT_EQ(ReadFile(root + "/LOG/OLD.LOG"), "");
  EXPECT_EQ(ReadFile(root + "/LOG/OTHER.LOG"), "untouched");
}

}  // namespace
