// The preview, the list of deleted files and the report on standard error
// at the end of the process, alike on every host (what the host names and
// tells is asked through process_host.h).
#include "platform/run_report.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_errors.h"
#include "platform/process.h"
#include "platform/process_host.h"
#include "platform/textfiles.h"
#include "platform/trash.h"

namespace {

bool Preview = false;
// Written by StartTrash.
bool Trash = false;
// The files that the run deleted or, in a preview, would delete. Written by
// ListDeletedFile.
uint32_t FilesDeleted = 0;

TextFile DeletedList;
bool ListOpen = false;
// The list is standard output (--list -). Written by OpenDeletedList.
bool ListOnStandardOutput = false;
ReportPathText ListPath;
int ListOpenError = 0;
ReportPathText ListLine;

// The drives whose walk has begun, in that order, each once.
int DrivesWalked[26];
int DrivesWalkedCount = 0;
// The later drives of the command line skipped because they name no drive,
// in that order, each once. Written by NoteDriveSkipped.
char DrivesSkipped[26];
int DrivesSkippedCount = 0;

// Why a letter names no drive on this host.
#if defined(_WIN32)
constexpr const char* NoDriveReason = "none, or no medium";
#else
constexpr const char* NoDriveReason = "not mapped";
#endif

struct FailureRecord {
  bool Noted = false;
  uint16_t Status = 0;
  bool OnList = false;  // a write to the list of deleted files
  bool OnProgramFile = false;  // the rename of the program file (DosPath: its new name)
  PathText DosPath;
  ReportPathText HostPath;
  int HostError = 0;  // 0 when the host gave no reason
};
FailureRecord Failure;

// Why the run ends with `Status`, in the program's words. Written by
// NoteEndReason.
struct EndReasonRecord {
  uint16_t Status = 0;
  const char* Text = nullptr;
};
EndReasonRecord EndReason;

// Scratch of HostPathOf.
PathText CurrentScratch;
std::string_view NameScratch[PathCapacity / 2 + 2];

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The host path that a DOS path names: its drive's root followed by the
// names below it, against the drive's current directory when it is
// relative, "." dropped and ".." taking a name off (never above the root),
// joined by the host's separator. The spelling is the path's own. False for an unmapped drive or a path too
// long for the text.
bool HostPathOf(std::string_view dosPath, ReportPathText& host) {
  int drive = CurrentDriveNumber();
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = UpperAscii(rest[0]);
    if (letter < 'A' || letter > 'Z') return false;
    drive = letter - 'A' + 1;
    rest.remove_prefix(2);
  }
  std::string_view root = DriveRoot(drive);
  if (root.empty()) return false;
  std::size_t count = 0;
  auto take = [&count](std::string_view names) {
    std::size_t i = 0;
    while (i <= names.size()) {
      std::size_t j = i;
      while (j < names.size() && !IsSeparator(names[j])) ++j;
      std::string_view name = names.substr(i, j - i);
      if (name == "..") {
        if (count > 0) --count;
      } else if (!name.empty() && name != "." && count < std::size(NameScratch)) {
        NameScratch[count++] = name;
      }
      i = j + 1;
    }
  };
  if (rest.empty() || !IsSeparator(rest[0])) {
    if (GetCurrentDirectory(drive, CurrentScratch) != 0) return false;
    take(CurrentScratch.view().substr(3));
  }
  take(rest);
  SetText(host, root);
  for (std::size_t i = 0; i < count; ++i) {
    if ((host.Length == 0 || !IsSeparator(host.Chars[host.Length - 1])) && !AppendChar(host, HostPathSeparator))
      return false;
    if (!AppendText(host, NameScratch[i])) return false;
  }
  return true;
}

// What a DOS code means, where the host gave no reason of its own.
const char* DosMeaning(uint16_t status) {
  switch (status) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 8: return "not enough memory";
    case 15: return "invalid drive";
    case 17: return "not the same device";
    case 18: return "no more files";
    case 100: return "short read";
    case 101: return "short write (disk full)";
    case 150: return "write-protected disk";
    case 162: return "general failure";
    default: return "failed";
  }
}

void NoteHostReason(uint16_t status) {
  HostErrorRecord last = LastHostError();
  Failure.HostError = last.HostError != 0 && last.DosCode == status ? last.HostError : 0;
}

void NoteListFailure(uint16_t status) {
  Failure.Noted = true;
  Failure.Status = status;
  Failure.OnList = true;
  Failure.OnProgramFile = false;
  Failure.DosPath.Length = 0;
  SetText(Failure.HostPath, ListPath);
  NoteHostReason(status);
}

}  // namespace

void PutSafely(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    std::fputc(u < 32 || u == 127 ? '?' : u, stderr);
  }
}

// ---------------------------------------------------------------------------
// Set up by the host options

void StartPreview() { Preview = true; }

void StartTrash() { Trash = true; }

bool DeletesGoToTrash() { return Trash; }

uint16_t OpenDeletedList(std::string_view hostPath) {
  // "-": standard output carries the paths alone, the screen goes to
  // standard error.
  bool standardOutput = hostPath == "-";
  uint16_t status =
      standardOutput ? OpenStandardOutputText(DeletedList) : CreateHostTextFile(DeletedList, hostPath);
  ListOpenError = 0;
  if (status != 0) {
    HostErrorRecord last = LastHostError();
    ListOpenError = last.DosCode == status ? last.HostError : 0;
    return status;
  }
  ListOpen = true;
  if (standardOutput) {
    ListOnStandardOutput = true;
    SetText(ListPath, std::string_view("(standard output)"));
    PutScreenOnStandardError();
    return 0;
  }
  // Named in a report as the file it is, wherever it was named from.
  if (!FullHostPath(hostPath, ListPath)) SetText(ListPath, hostPath);
  return 0;
}

const char* DeletedListFailure() {
  return ListOpenError != 0 ? HostReason(ListOpenError) : "it is not a regular file";
}

// ---------------------------------------------------------------------------
// For the program

bool PreviewOnly() { return Preview; }

uint16_t ListDeletedFile(std::string_view path) {
  if (FilesDeleted != UINT32_MAX) ++FilesDeleted;
  if (!ListOpen) return 0;
  uint16_t status = HostPathOf(path, ListLine) ? 0 : 3;
  if (status == 0) status = WriteTextFile(DeletedList, ListLine);
  if (status == 0) status = WriteTextFile(DeletedList, HostLineEnd);
  if (status != 0) NoteListFailure(status);
  return status;
}

uint16_t FlushDeletedList() {
  if (!ListOpen) return 0;
  uint16_t status = FlushTextFile(DeletedList);
  if (status != 0) NoteListFailure(status);
  return status;
}

void NoteDriveWalked(int driveNumber) {
  if (DriveRoot(driveNumber).empty()) return;
  for (int i = 0; i < DrivesWalkedCount; ++i)
    if (DrivesWalked[i] == driveNumber) return;
  if (DrivesWalkedCount < static_cast<int>(std::size(DrivesWalked))) DrivesWalked[DrivesWalkedCount++] = driveNumber;
}

void NoteFailedPath(uint16_t status, std::string_view dosPath) {
  Failure.Noted = true;
  Failure.Status = status;
  Failure.OnList = false;
  Failure.OnProgramFile = false;
  SetText(Failure.DosPath, dosPath);
  if (!HostPathOf(dosPath, Failure.HostPath)) Failure.HostPath.Length = 0;
  NoteHostReason(status);
}

void NoteFailedRename(uint16_t status, std::string_view programPath, std::string_view newName) {
  Failure.Noted = true;
  Failure.Status = status;
  Failure.OnList = false;
  Failure.OnProgramFile = true;
  SetText(Failure.DosPath, newName);
  SetText(Failure.HostPath, programPath);
  NoteHostReason(status);
}

void NoteDriveSkipped(char letter) {
  letter = UpperAscii(letter);
  for (int i = 0; i < DrivesSkippedCount; ++i)
    if (DrivesSkipped[i] == letter) return;
  if (DrivesSkippedCount < static_cast<int>(std::size(DrivesSkipped))) DrivesSkipped[DrivesSkippedCount++] = letter;
}

void RefuseMissingFirstDrive(char letter) {
  letter = UpperAscii(letter);
  std::fprintf(stderr, "sweepo: %c: names no drive (%s); map a directory to it: --drive %c=DIR\n", letter,
               NoDriveReason, letter);
  EndBeforeStart(DosInvalidDrive);
}

bool IsDeletedList(std::string_view dosPath) {
  // A log that is the file standard output writes to is refused when it
  // is opened, as any file open as a text file is.
  if (!ListOpen || ListOnStandardOutput) return false;
  ReportPathText host;
  ReportPathText full;
  if (!HostPathOf(dosPath, host) || !FullHostPath(host, full)) return false;
#if defined(_WIN32)
  return EqualIgnoringAsciiCase(full, ListPath);
#else
  return full.view() == ListPath.view();
#endif
}

void RefuseLogOnDeletedList(std::string_view dosPath) {
  std::fputs("sweepo: the log ", stderr);
  PutSafely(dosPath);
  std::fputs(" is the file of --list ", stderr);
  PutSafely(ListPath);
  std::fputs("; one file cannot be both: name another file for one of them\n", stderr);
  EndBeforeStart(2);
}

void NoteFailedTextFile(uint16_t status, const TextFile& file, std::string_view dosPath) {
  NoteFailedPath(status, dosPath);
  // The open file's own name where the host tells it: the current directory
  // may have moved on since it was opened under a relative path.
  ReportPathText own;
  if (HostPathOfOpenFile(file, own)) SetText(Failure.HostPath, own);
}

void NoteEndReason(uint16_t status, const char* text) {
  EndReason.Status = status;
  EndReason.Text = text;
}

void WriteRunReport(uint16_t exitCode, int screenError) {
  for (int i = 0; i < DrivesWalkedCount; ++i) {
    std::fprintf(stderr, "sweepo: %c: = ", 'A' + DrivesWalked[i] - 1);
    PutSafely(DriveRoot(DrivesWalked[i]));
    std::fputc('\n', stderr);
  }
  for (int i = 0; i < DrivesSkippedCount; ++i)
    std::fprintf(stderr, "sweepo: %c: skipped: no drive (%s); map a directory to it: --drive %c=DIR\n",
                 DrivesSkipped[i], NoDriveReason, DrivesSkipped[i]);
  if (Failure.Noted && Failure.Status == exitCode) {
    std::fprintf(stderr, "sweepo: error %u on ", static_cast<unsigned>(Failure.Status));
    if (Failure.OnProgramFile) {
      std::fputs("renaming the program file ", stderr);
      PutSafely(Failure.HostPath);
      std::fputs(" to ", stderr);
      PutSafely(Failure.DosPath);
    } else {
      if (Failure.OnList) {
        std::fputs("the list ", stderr);
      } else {
        PutSafely(Failure.DosPath);
        std::fputs(" = ", stderr);
      }
      PutSafely(Failure.HostPath.Length != 0 ? Failure.HostPath.view() : std::string_view("(no host path)"));
    }
    std::fprintf(stderr, ": %s\n",
                 Failure.HostError != 0 ? HostReason(Failure.HostError) : DosMeaning(Failure.Status));
  }
  if (EndReason.Text != nullptr && EndReason.Status == exitCode)
    std::fprintf(stderr, "sweepo: error %u: %s\n", static_cast<unsigned>(exitCode), EndReason.Text);
  if (screenError != 0)
    std::fprintf(stderr, "sweepo: error 101 on standard output: the final screen could not be written: %s\n",
                 HostReason(screenError));
  if (Trash) WriteTrashReport(Preview, FilesDeleted);
  if (Preview) std::fputs("sweepo: preview (--dry-run): nothing was deleted\n", stderr);
}
