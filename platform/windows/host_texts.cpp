// The words of Windows in the process's texts: without a mapping a
// letter is the drive of that letter, and Ctrl-Break breaks too.
#include "platform/process_host.h"

// The usage of --help.
const char* const UsageStart =
    "sweepo alone deletes at once in the whole current drive, from its root.\n"
    "sweepo -n shows first what it would delete, and deletes nothing.\n";
const char* const UsageDriveOption =
    "  --drive X=DIR   drive letter X is the folder DIR (also --drive=X=DIR;\n"
    "                  repeatable, a later mapping of a letter wins). Without a\n"
    "                  mapping, a letter is the drive of that letter.\n";
const char* const UsageHostPath =
    "A folder is no parameter: name it as a drive (--drive C=FOLDER C:).\n";
const char* const UsageExamples =
    "  sweepo -n --drive C=%USERPROFILE%\\work C:\n"
    "      shows what a run in the folder work would delete, and deletes nothing\n"
    "  sweepo E: /D:30\n"
    "      cleans the stick in drive E: of the backup files 30 days old and older\n"
    "  sweepo --list %TEMP%\\gone.txt --drive W=%USERPROFILE%\\work W: /P:W:\\RUN.LOG\n"
    "      cleans the folder work as drive W:, logs the walk in work\\RUN.LOG and\n"
    "      lists every file deleted in gone.txt in the temporary folder\n";
const char* const UsageBreaks = "Ctrl-C or Ctrl-Break, also at a delete prompt";

// The hint behind a refused parameter.
const char* const DriveForm = "to clean a folder, name it as a drive: sweepo --drive C=FOLDER C:";

// Why a letter names no drive, for the refusal and the report.
const char* const NoDriveReason = "none, or no medium";
