// The list of deleted files (--list), alike on every host: named once the
// host options are read, created once everything is checked, and given the
// host path of each file the walk deletes. Its failures are noted for the
// run report (run_report.h).
#include "platform/deleted_list.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/host_errors.h"
#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/run_report.h"
#include "platform/textfiles.h"

namespace {

TextFile DeletedList;
// The list's path as given, and as the full host path of the file it names
// (also before the file exists). Written by NameDeletedList.
bool ListNamed = false;
ReportPathText ListGivenPath;
// The list is standard output (--list -). Written by NameDeletedList.
bool ListOnStandardOutput = false;
ReportPathText ListPath;
bool ListOpen = false;
int ListOpenError = 0;
ReportPathText ListLine;

// The full host path of the file `hostPath` names: the file's own, or, for
// a file not made yet, its directory's followed by its name.
bool FullPathOfName(std::string_view hostPath, ReportPathText& full) {
  if (FullHostPath(hostPath, full)) return true;
  std::size_t separator = hostPath.find_last_of("/\\");
  std::string_view name = separator == std::string_view::npos ? hostPath : hostPath.substr(separator + 1);
  std::string_view directory = separator == std::string_view::npos ? std::string_view(".")
                               : separator == 0                    ? hostPath.substr(0, 1)
                                                                   : hostPath.substr(0, separator);
  if (name.empty() || !FullHostPath(directory, full)) return false;
  if (full.Length == 0 || !IsPathSeparator(full.Chars[full.Length - 1])) {
    if (!AppendChar(full, HostPathSeparator)) return false;
  }
  return AppendText(full, name);
}

}  // namespace

void NameDeletedList(std::string_view hostPath) {
  ListNamed = SetText(ListGivenPath, hostPath);
  // "-": standard output carries the paths alone, the screen goes to
  // standard error.
  if (hostPath == "-") {
    ListOnStandardOutput = true;
    SetText(ListPath, std::string_view("(standard output)"));
    PutScreenOnStandardError();
    return;
  }
  // Named in a report, and compared with the log, as the file it is,
  // wherever it was named from.
  if (ListNamed && !FullPathOfName(hostPath, ListPath)) SetText(ListPath, hostPath);
}

uint16_t OpenDeletedList() {
  if (!ListNamed) return 0;
  uint16_t status =
      ListOnStandardOutput ? OpenStandardOutputText(DeletedList) : CreateHostTextFile(DeletedList, ListGivenPath);
  ListOpenError = 0;
  if (status != 0) {
    HostErrorRecord last = LastHostError();
    ListOpenError = last.DosCode == status ? last.HostError : 0;
    return status;
  }
  ListOpen = true;
  // Now that it exists, its own full path.
  ReportPathText own;
  if (!ListOnStandardOutput && FullHostPath(ListGivenPath, own)) SetText(ListPath, own);
  return 0;
}

const char* DeletedListFailure() {
  return ListOpenError != 0 ? HostReason(ListOpenError) : "it is not a regular file";
}

uint16_t ListDeletedFile(std::string_view path) {
  NoteFileDeleted();
  if (!ListOpen) return 0;
  uint16_t status = HostPathOf(path, ListLine) ? 0 : 3;
  if (status == 0) status = WriteTextFile(DeletedList, ListLine);
  if (status == 0) status = WriteTextFile(DeletedList, HostLineEnd);
  if (status != 0) NoteFailedList(status, ListPath);
  return status;
}

uint16_t FlushDeletedList() {
  if (!ListOpen) return 0;
  uint16_t status = FlushTextFile(DeletedList);
  if (status != 0) NoteFailedList(status, ListPath);
  return status;
}

bool IsDeletedList(std::string_view dosPath) {
  // Asked before the list is created, so that a refused run leaves it as
  // it was: the file it names, made or not. A log that is the file standard
  // output writes to is refused when it is opened, as any file open as a
  // text file is.
  if (!ListNamed || ListOnStandardOutput) return false;
  ReportPathText host;
  ReportPathText full;
  if (!HostPathOf(dosPath, host) || !FullPathOfName(host, full)) return false;
  return SameHostSpelling(full, ListPath);
}

void RefuseLogOnDeletedList(std::string_view dosPath) {
  std::fputs("sweepo: the log ", stderr);
  PutSafely(dosPath);
  std::fputs(" is the file of --list ", stderr);
  PutSafely(ListPath);
  std::fputs("; one file cannot be both: name another file for one of them\n", stderr);
  EndBeforeStart(2);
}

