// The preview and the report on standard error at the end of the process,
// alike on every host (what the host names and tells is asked through
// process_host.h): what the run noted on its way, written after the final
// screen.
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
// NoteFileDeleted.
uint32_t FilesDeleted = 0;

// Written by StartKeepGoing.
bool KeepGoing = false;
// The files kept under --keep-going. Written by NoteFileKept.
uint32_t FilesKept = 0;

// The files deleted since the log was last written out, as their DOS paths,
// one after another, each behind its length (two bytes, low first): a fixed
// room, so that the walk takes no memory per file; when it is full the log
// is written out and the room starts again. Written by
// RememberUnloggedDelete, ForgetUnloggedDeletes and WriteOutUnloggedDeletes;
// Lost also by NoteFailedTextFile, when the failed write is that log's.
struct UnloggedRecord {
  TextFile Log;            // the log they were written to
  bool Lost = false;       // a write of that log failed: their lines are lost
  std::size_t Fill = 0;
  uint32_t Count = 0;
  char Paths[65536];
};
static_assert(sizeof(UnloggedRecord::Paths) >= 2 * (PathCapacity + 2) && PathCapacity <= 0xFFFF);
UnloggedRecord Unlogged;

// The drives whose walk has begun, in that order, each once.
int DrivesWalked[26];
int DrivesWalkedCount = 0;
// The later drives of the command line skipped because they name no drive,
// in that order, each once. Written by NoteDriveSkipped.
char DrivesSkipped[26];
int DrivesSkippedCount = 0;

// The rename a preview did not make. Written by NoteRenameInPreview.
bool RenameNotMade = false;
ReportPathText RenamePath;
PathText RenameName;

// The drive letters behind the first drive group and the group that walks
// them all. Written by NoteDrivesNotWalked.
char LettersNotWalked[26];
std::size_t LettersNotWalkedCount = 0;
char JoinedLetters[64];
std::size_t JoinedLettersCount = 0;

// The log is being opened under a path that took later parameters. Written
// by NoteLogPathTookParameters.
bool LogPathTookParameters = false;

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

}  // namespace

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

namespace {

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

// The host's reason for the failure `status` just noted, or what the DOS
// code means.
const char* ReasonFor(uint16_t status) {
  HostErrorRecord last = LastHostError();
  return last.HostError != 0 && last.DosCode == status ? HostReason(last.HostError) : DosMeaning(status);
}

// "C:\X\A.BAK = /tmp/t/x/a.bak", safely.
void PutDosAndHostPath(std::string_view dosPath) {
  ReportPathText host;
  PutSafely(dosPath);
  std::fputs(" = ", stderr);
  PutSafely(HostPathOf(dosPath, host) ? host.view() : std::string_view("(no host path)"));
}

void WriteUnloggedReport() {
  if (!Unlogged.Lost || Unlogged.Count == 0) return;
  std::fprintf(stderr, "sweepo: the log failed; it may lack the lines of %u file(s) deleted since it was last written out:\n",
               static_cast<unsigned>(Unlogged.Count));
  std::size_t at = 0;
  while (at + 2 <= Unlogged.Fill) {
    std::size_t length = static_cast<unsigned char>(Unlogged.Paths[at]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(Unlogged.Paths[at + 1])) << 8;
    std::fputs("sweepo: deleted (its log line may be lost): ", stderr);
    PutDosAndHostPath(std::string_view(Unlogged.Paths + at + 2, length));
    std::fputc('\n', stderr);
    at += 2 + length;
  }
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

void StartKeepGoing() { KeepGoing = true; }

void WriteOutUnloggedDeletes() {
  if (Unlogged.Count == 0 || Unlogged.Lost) return;
  if (FlushTextFile(Unlogged.Log) == 0) {
    ForgetUnloggedDeletes();
  } else {
    Unlogged.Lost = true;
  }
}


// ---------------------------------------------------------------------------
// For the program

bool PreviewOnly() { return Preview; }

void NoteFileDeleted() {
  if (FilesDeleted != UINT32_MAX) ++FilesDeleted;
}

void NoteFailedList(uint16_t status, std::string_view listPath) {
  Failure.Noted = true;
  Failure.Status = status;
  Failure.OnList = true;
  Failure.OnProgramFile = false;
  Failure.DosPath.Length = 0;
  SetText(Failure.HostPath, listPath);
  NoteHostReason(status);
}

bool KeepsRefusedFile(uint16_t status) { return KeepGoing && (status == 5 || status == 32); }

void NoteFileKept(uint16_t status, std::string_view dosPath) {
  if (FilesKept != UINT32_MAX) ++FilesKept;
  std::fputs("sweepo: not deleted: ", stderr);
  PutDosAndHostPath(dosPath);
  std::fprintf(stderr, ": %s\n", ReasonFor(status));
}

uint16_t CompletedRunCode() { return FilesKept != 0 ? 5 : 0; }

uint16_t RememberUnloggedDelete(TextFile& log, std::string_view dosPath) {
  if (Unlogged.Count != 0 && (Unlogged.Log.Handle != log.Handle || Unlogged.Log.Slot != log.Slot))
    ForgetUnloggedDeletes();
  Unlogged.Log = log;
  if (Unlogged.Lost) return 0;
  std::size_t start = Unlogged.Fill;
  Unlogged.Paths[start] = static_cast<char>(dosPath.size() & 0xFF);
  Unlogged.Paths[start + 1] = static_cast<char>(dosPath.size() >> 8);
  std::memcpy(Unlogged.Paths + start + 2, dosPath.data(), dosPath.size());
  Unlogged.Fill += 2 + dosPath.size();
  ++Unlogged.Count;
  if (sizeof Unlogged.Paths - Unlogged.Fill < PathCapacity + 2) {
    // Room for the next file is not sure: the log is written out, and what
    // it held is logged, all but this file's remark, which is still to come.
    uint16_t status = FlushTextFile(log);
    if (status != 0) {
      Unlogged.Lost = true;
      return status;
    }
    std::memmove(Unlogged.Paths, Unlogged.Paths + start, 2 + dosPath.size());
    Unlogged.Fill = 2 + dosPath.size();
    Unlogged.Count = 1;
  }
  return 0;
}

void ForgetUnloggedDeletes() {
  Unlogged.Fill = 0;
  Unlogged.Count = 0;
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

void NoteRenameInPreview(std::string_view programPath, std::string_view newName) {
  RenameNotMade = true;
  SetText(RenamePath, programPath);
  SetText(RenameName, newName);
}

void NoteDrivesNotWalked(std::string_view letters, std::string_view joined) {
  LettersNotWalkedCount = 0;
  JoinedLettersCount = 0;
  for (char c : letters)
    if (LettersNotWalkedCount < std::size(LettersNotWalked)) LettersNotWalked[LettersNotWalkedCount++] = c;
  for (char c : joined)
    if (JoinedLettersCount < std::size(JoinedLetters)) JoinedLetters[JoinedLettersCount++] = c;
}

void NoteLogPathTookParameters(bool opening) { LogPathTookParameters = opening; }

void NoteDriveSkipped(char letter) {
  letter = UpperAscii(letter);
  for (int i = 0; i < DrivesSkippedCount; ++i)
    if (DrivesSkipped[i] == letter) return;
  if (DrivesSkippedCount < static_cast<int>(std::size(DrivesSkipped))) DrivesSkipped[DrivesSkippedCount++] = letter;
}

void NoteFailedTextFile(uint16_t status, const TextFile& file, std::string_view dosPath) {
  NoteFailedPath(status, dosPath);
  // The lines of the files deleted since it was last written out are lost
  // with the write.
  if (Unlogged.Count != 0 && Unlogged.Log.Handle == file.Handle && Unlogged.Log.Slot == file.Slot)
    Unlogged.Lost = true;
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
  if (DefaultsFileUsed()) {
    std::fputs("sweepo: defaults read from ", stderr);
    PutSafely(DefaultsFilePath());
    std::fputc('\n', stderr);
  }
  for (int i = 0; i < DrivesWalkedCount; ++i) {
    std::fprintf(stderr, "sweepo: %c: = ", 'A' + DrivesWalked[i] - 1);
    PutSafely(DriveRoot(DrivesWalked[i]));
    std::fputc('\n', stderr);
  }
  for (int i = 0; i < DrivesSkippedCount; ++i)
    std::fprintf(stderr, "sweepo: %c: skipped: no drive (%s); map a directory to it: --drive %c=DIR\n",
                 DrivesSkipped[i], NoDriveReason, DrivesSkipped[i]);
  if (LettersNotWalkedCount != 0) {
    std::fputs("sweepo: ", stderr);
    for (std::size_t i = 0; i < LettersNotWalkedCount; ++i) std::fprintf(stderr, "%s%c:", i == 0 ? "" : " ", LettersNotWalked[i]);
    std::fprintf(stderr,
                 " %s not walked: only the letters in front of the first colon are drives; %.*s: walks %s\n",
                 LettersNotWalkedCount == 1 ? "was" : "were", static_cast<int>(JoinedLettersCount), JoinedLetters,
                 JoinedLettersCount == 2 ? "both" : "them all");
  }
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
  if (LogPathTookParameters && Failure.Noted && Failure.Status == exitCode && !Failure.OnList &&
      !Failure.OnProgramFile) {
    std::fputs("sweepo: /P: takes the rest of the command line as the log's path (here ", stderr);
    PutSafely(Failure.DosPath);
    std::fputs("): give /P: last, behind every other parameter\n", stderr);
  }
  if (EndReason.Text != nullptr && EndReason.Status == exitCode)
    std::fprintf(stderr, "sweepo: error %u: %s\n", static_cast<unsigned>(exitCode), EndReason.Text);
  if (screenError != 0)
    std::fprintf(stderr, "sweepo: error 101 on standard output: the final screen could not be written: %s\n",
                 HostReason(screenError));
  WriteUnloggedReport();
  if (FilesKept != 0)
    std::fprintf(stderr, "sweepo: --keep-going: %u file(s) not deleted (the host refused them, named above)\n",
                 static_cast<unsigned>(FilesKept));
  if (Trash) WriteTrashReport(Preview, FilesDeleted);
  if (RenameNotMade) {
    std::fputs("sweepo: preview (--dry-run): the program file ", stderr);
    PutSafely(RenamePath);
    std::fputs(" was not renamed; the run would rename it to ", stderr);
    PutSafely(RenameName);
    std::fputc('\n', stderr);
  }
  if (Preview) std::fputs("sweepo: preview (--dry-run): nothing was deleted\n", stderr);
}
