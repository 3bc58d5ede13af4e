// The words of a POSIX host in the process's texts: without a mapping
// drive C: is the working directory, and signals break too.
#include "platform/process_host.h"

// The usage of --help.
const char* const UsageStart =
    "sweepo alone deletes at once in the whole tree below the working directory\n"
    "(drive C:). sweepo -n shows first what it would delete, and deletes nothing.\n";
const char* const UsageDriveOption =
    "  --drive X=DIR   drive letter X is the host directory DIR (also --drive=X=DIR;\n"
    "                  repeatable, a later mapping of a letter wins). Without a\n"
    "                  mapping of C, drive C: is the working directory.\n";
const char* const UsageHostPath =
    "A host path is no parameter: name a directory as a drive (--drive C=PATH C:).\n";
const char* const UsageExamples =
    "  sweepo -n --drive C=$HOME/work C:\n"
    "      shows what a run in ~/work would delete, and deletes nothing\n"
    "  sweepo --drive D=/media/stick D: /D:30\n"
    "      cleans a stick of the backup files 30 days old and older\n"
    "  sweepo --list $HOME/gone.txt --drive C=$HOME/work C: '/P:C:\\SWEEPO.LOG'\n"
    "      cleans ~/work, logs the walk in ~/work/SWEEPO.LOG and lists every\n"
    "      file deleted in ~/gone.txt\n";
const char* const UsageBreaks = "Ctrl-C, also at a delete prompt; SIGINT, SIGTERM, SIGHUP";

// The hint behind a refused parameter.
const char* const DriveForm = "to clean a directory, name it as a drive: sweepo --drive C=PATH C:";

// Why a letter names no drive, for the refusal and the report.
const char* const NoDriveReason = "not mapped";
