// The usage of --help, alike on every host. Where drive C: is without a
// mapping, the examples and the user breaks are the host's own words
// (process_host.h).
#include "platform/usage.h"

#include <cstdio>

#include "platform/process_host.h"

// Prints the whole help text to standard output from top to bottom, alternating wording shared by
// every host with five pieces the host supplies. Each piece goes out through the same buffered
// stream, so the order of the calls is the order on the page, and moving one moves its section. It
// only prints: ending the run is left to the caller.
void WriteUsage(std::string_view version) {
  // A string_view need not end in a zero byte, so the length goes along as the precision, which
  // printf takes as an int: for "1.2" it is 3, and exactly three characters are printed.
  std::printf("SWEEPO %.*s - delete backup and temporary files in all directories of drive(s)\n",
              static_cast<int>(version.size()), version.data());
  // Unlike puts, fputs adds no line end, so each piece must bring its own; the leading one here
  // makes the blank line under the title.
  std::fputs(
      "\n"
      "Usage: sweepo [host options] [--] [parameters]\n"
      "\n",
      stdout);
  // Written as plain text, not as a format, so a percent sign in the host's words prints as it
  // stands.
  std::fputs(UsageStart, stdout);
  std::fputs(
      "\n"
      "Host options (before the parameters):\n",
      stdout);
  // Stands first under the heading and must end with a line end, or the -n entry would run on in
  // its last line.
  std::fputs(UsageDriveOption, stdout);
  // One string, joined from adjacent literals. Descriptions begin in column 19, continuation lines
  // included, in both lists. The quotes in the --filespec example keep a POSIX shell from
  // expanding the star or reading # as a comment.
  std::fputs(
      "  -n, --dry-run   preview: the same run, but nothing is deleted or changed;\n"
      "                  the summary and the log say \"to delete\"\n"
      "  --list FILE     write the host path of every file deleted (in a preview: to\n"
      "                  delete) into FILE, one a line (also --list=FILE); --list -\n"
      "                  to standard output, the screen then to standard error\n"
      "  --skip NAME     leave every folder named NAME alone: neither entered nor\n"
      "                  counted (repeatable: --skip .git --skip node_modules)\n"
      "  --filespec FILESPEC\n"
      "                  delete files matching FILESPEC too, as if typed at /M,\n"
      "                  ahead of any typed there (repeatable; also\n"
      "                  --filespec=FILESPEC): --filespec '*~' --filespec '#*#'\n"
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
  // Continues the parameter list directly, with no blank line put before it here.
  std::fputs(UsageHostPath, stdout);
  std::fputs(
      "\n"
      "Examples:\n",
      stdout);
  std::fputs(UsageExamples, stdout);
  // The meanings overlap: 5 can be a failed operation or an orderly end with files kept, so a
  // calling script cannot tell them apart by the number alone.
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
  // printf again, because the host's words, a zero-terminated string, sit inside the parentheses.
  std::printf("  255  user break (%s)\n", UsageBreaks);
}
