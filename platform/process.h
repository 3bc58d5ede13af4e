// The process: host options, the program's parameters, its own file, its
// caller, and termination through the exit procedure.
//
// Order of use: StartProcess first (it reads the host options, sets up the
// drives and may end the process for --help, --version or a bad option),
// then StartConsole, then the program. Every end of the process goes through
// Halt or RunError: the installed exit procedure runs once with the exit code
// and the error location; then text files are flushed, the console is shut
// down (the terminal restored, the final screen left in it) and the process
// ends with the exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

// ---------------------------------------------------------------------------
// Host options and parameters
//
// `sweepo [host options] [--] [parameters]`. Host options come first and
// begin with "-"; the first argument that does not, or a lone "--", ends
// them: --drive X=DIR (also --drive=X=DIR), --dry-run (-n), --list FILE
// (also --list=FILE), --filespec FILESPEC (also --filespec=FILESPEC), --help (-h),
// --version (-V). Every host option is
// checked before any is acted on. Then the parameters are checked: an empty
// one, one that begins with "-" (a host option out of place), a host path
// ("/home/ann", ".", "~/x", a name of the working directory) and any other
// text that is not made of the program's drive letters, switches and "?"
// are refused, as is, on a POSIX host, a working directory of "/" without a
// mapping of C. On Windows the arguments are those of the process's own
// command line (as UTF-8; `argv` is not read), and a host path is also one
// in Windows's forms: ".\x", "..\x", "\Users", "\\server\share", a drive
// with a path ("C:\Users\ann", "C:work"; "C:\" and "CD:" are drives of the
// program). Every refusal is one line on standard error and exit code 2,
// before anything is drawn and before any file is touched. `version` is what
// --version prints after the program's name.
void StartProcess(int argc, char** argv, std::string_view version);

// True when the arguments argv[first] to argv[argc - 1] are all parameters of
// the program (drive letters before a colon, its switches, "?", a final
// "/P:" path), as StartProcess checks them before anything is drawn; false
// for a host path, a word, a Unix option or an empty argument.
bool ParametersAccepted(int argc, char** argv, int first);

// The filespecs of --filespec FILESPEC (also --filespec=FILESPEC), in the order
// given; the run puts them into the slots behind the stored filespecs, as if
// typed at manual entry. StartProcess refuses an empty FILESPEC and one whose
// characters are not all PC characters; the first 16 are kept, more than any
// block's slots can take.
std::size_t GivenFilespecCount();
// The PC codes (code page 437) of the `n`th of them (1-based), as the console
// makes them of typed characters: up to `capacity` go to `codes`; returns how
// many there are in all.
std::size_t GivenFilespec(std::size_t n, char* codes, std::size_t capacity);
// Ends the process before anything is drawn, with one line on standard error
// naming the `n`th --filespec as given and `why` it is refused, and exit
// code 2.
[[noreturn]] void RefuseGivenFilespec(std::size_t n, const char* why);

// The parameters after the host options, separated by characters of code 32
// or less (so one host argument may hold several parameters).
std::size_t ParamCount();
// Parameter n (1-based); an empty view when n is out of range. Sequential
// calls for n = 1, 2, ... cost no more than one pass over the arguments.
std::string_view ParamStr(std::size_t n);

// ---------------------------------------------------------------------------
// Termination

// Where a failing operation was called: the segment numbers the source file
// in a fixed table of the program's source files, the offset is the line.
// Both zero when no error is recorded (a user break, a direct call).
struct ErrorLocation {
  uint16_t Segment = 0;
  uint16_t Offset = 0;
};

using ExitProcedure = void (*)(uint16_t exitCode, ErrorLocation where);

// Where a call stands in the program's sources. As a default argument,
// SourcePlace::Here() gives the caller's file and line (the compiler's
// builtins do this alike in GCC and every clang, where std::source_location
// as a default argument names the callee's line in some of them).
struct SourcePlace {
  const char* File;
  unsigned Line;
  static constexpr SourcePlace Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return SourcePlace{file, line};
  }
};

// The exit procedure in force (none at start).
ExitProcedure GetExitProcedure();
void SetExitProcedure(ExitProcedure procedure);

// What the console leaves behind when the process ends: the console, which
// ends the process on a user break and so calls these services, sets it once
// it is started, so that the two meet in one direction. Besides the exit
// procedure this is the one procedure the process services are handed: the
// end of every run must restore the terminal and write the final screen,
// whichever path ends it. It returns 0 or the error of the final screen's
// write; without it (no console was started) nothing is shut down.
using ConsoleShutdown = int (*)();
void SetConsoleShutdown(ConsoleShutdown shutdown);

// Ends the process with `exitCode`: the exit procedure in force, if any, is
// taken out and run once with the code and a zero location; what it leaves in
// force runs next, and so on; then the process ends. Called again while an
// exit procedure runs, it ends the process at once with the new code.
[[noreturn]] void Halt(uint16_t exitCode);
// The same for a failed operation, with the location of the call.
[[noreturn]] void RunError(uint16_t exitCode,
                           SourcePlace where = SourcePlace::Here());
// Ends the run through RunError when `status` is not 0.
inline void Check(uint16_t status, SourcePlace where = SourcePlace::Here()) {
  if (status != 0) RunError(status, where);
}
// The location that RunError reports for a call at `where`.
ErrorLocation LocationOf(SourcePlace where);

// ---------------------------------------------------------------------------
// The preview, the list of deleted files and the report on standard error
//
// --dry-run makes the run a preview: the walk decides and shows everything
// as a normal run does but deletes nothing and changes no attribute, and
// its texts say "to delete" where a normal run says "deleted". --list FILE
// receives, one a line, the host path of every file deleted (in a preview:
// to delete); the walk writes it out at the end of each directory.
//
// When the process ends after the run has started, standard error gets,
// after the final screen: one line per drive walked with its host directory
// ("sweepo: C: = /home/ann/work"); when the run ended on a failed file
// operation, the file or directory it was on (DOS and host path) and the
// host's reason; in a preview, that nothing was deleted.

// True in a preview (--dry-run, -n).
bool PreviewOnly();
// True when the run's deletes go to the host's trash (--trash): its texts
// say "trashed" where a run says "deleted", and call the bytes moved, not
// freed. Written by StartTrash.
bool DeletesGoToTrash();
// Writes the host path of the file that the DOS path `path` names as the
// next line of the list; nothing without --list. Returns 0 or a DOS status;
// a failure has been noted for the report, naming the list.
uint16_t ListDeletedFile(std::string_view path);
// Writes out the list's lines so far. Returns 0 or a DOS status (noted as
// above).
uint16_t FlushDeletedList();

// --keep-going: a file whose delete the host refuses (access denied, 5; a
// file another program holds, 32) is kept and the walk goes on, where
// without it the refusal ends the run. True when `status` is such a refusal
// and the run keeps going past it.
bool KeepsRefusedFile(uint16_t status);
// The file `dosPath` was kept because its delete was refused with `status`:
// names it on standard error now (DOS path, host path, the host's reason)
// and counts it for the line after the final screen.
void NoteFileKept(uint16_t status, std::string_view dosPath);
// The exit code of a run that ended in order: 0, or 5 when --keep-going
// kept a file, so that a caller never takes a run that left files it was
// asked to delete for a complete one.
uint16_t CompletedRunCode();

// A line of the log is on the disk only once the log is written out (when
// its buffer fills, at the end of every directory); a failed write loses
// what it held. So the files deleted since the log was last written out are
// remembered, and a run that ends on the log's failure names each of them
// on standard error (DOS path and host path), since the log cannot. The log
// `log` gets the deleted file `dosPath`; when the room for remembering is
// full, the log is written out first. Returns 0 or the DOS status of that
// write (which the log's writer reports as its own failure).
uint16_t RememberUnloggedDelete(TextFile& log, std::string_view dosPath);
// The log is on the disk: the files remembered are logged.
void ForgetUnloggedDeletes();

// A drive whose walk has begun (1 = A), for the report.
void NoteDriveWalked(int driveNumber);
// The file or directory that an operation failed on with `status`: its DOS
// path, the host path it names now (against the current directories), and
// the host's reason for the failure where the host gave one.
void NoteFailedPath(uint16_t status, std::string_view dosPath);
// The same for a text file open under `dosPath`: its host path is the open
// file's own.
void NoteFailedTextFile(uint16_t status, const TextFile& file, std::string_view dosPath);
// Ends the run through RunError when `status` is not 0, naming `dosPath` in
// the report.
inline void CheckPath(uint16_t status, std::string_view dosPath,
                      SourcePlace where = SourcePlace::Here()) {
  if (status == 0) return;
  NoteFailedPath(status, dosPath);
  RunError(status, where);
}
// The renaming of the program file (the host path `programPath`) to
// `newName` in its own directory failed with `status`: the report names
// both and the host's reason.
void NoteFailedRename(uint16_t status, std::string_view programPath, std::string_view newName);
// In a preview the program file (the host path `programPath`) is not
// renamed to `newName`: the report says the rename the run would make.
void NoteRenameInPreview(std::string_view programPath, std::string_view newName);
// Drive letters of the command line that stand in front of a later colon
// (`letters`, "D" of "C: D:") are never walked, since only the letters in
// front of the first one are drives: the report names them and the one group
// that walks them all (`joined`, "DC").
void NoteDrivesNotWalked(std::string_view letters, std::string_view joined);
// While `opening` is true the log is being opened under a path that took
// parameters given behind "/P:" ("/P:RUN.LOG /Q" is the path RUN.LOG/Q): a
// failure of that open is explained in the report.
void NoteLogPathTookParameters(bool opening);
// A later drive of the command line, `letter`, names no drive and is not
// walked: the report names it.
void NoteDriveSkipped(char letter);
// The run is about to end with `status` for the reason `text` (a constant
// text): the report says it, when the run ends with that status.
void NoteEndReason(uint16_t status, const char* text);
// The first drive of the command line, `letter`, names no drive: ends the
// process before anything is drawn or walked, with one line on standard
// error naming the letter and the --drive form, and exit code 15.
[[noreturn]] void RefuseMissingFirstDrive(char letter);
// Creates or empties the file of --list (nothing without it) once every
// host option and parameter has been checked, so that a run refused with 2,
// 15 or 106 leaves it as it was. One that cannot be created ends the process
// before anything is drawn, with one line on standard error and exit code 2.
void OpenDeletedListWhenChecked();
// True when the DOS path `dosPath` (the log's) names the file of --list,
// whether or not that file exists yet.
bool IsDeletedList(std::string_view dosPath);
// Ends the process before anything is drawn, with one line on standard error
// and exit code 2: the log `dosPath` would be the file of --list.
[[noreturn]] void RefuseLogOnDeletedList(std::string_view dosPath);
// Writes the report to standard error (the process services call it when the
// process ends, after the console is shut down); `screenError` is the host's
// error of the final screen's failed write, or 0.
void WriteRunReport(uint16_t exitCode, int screenError);

// ---------------------------------------------------------------------------
// The program's own file

// The running program's own file as the host names it (on Linux the target
// of /proc/self/exe, on Windows the module's file). Returns 0, or 201 when
// the path does not fit.
uint16_t ReadProgramPath(PathText& path);
// The program file's proper name on this host: "sweepo"; "SWEEPO.EXE" on
// Windows.
std::string_view ProperProgramName();
// Where the final name of the host path `programPath` begins.
std::size_t ProgramNameStart(std::string_view programPath);
// True when that final name is the proper name (on Windows without regard to
// case, as Windows compares names).
bool HasProperProgramName(std::string_view programPath);
// Renames the program file named by `programPath` to `newName` in its own
// directory, never onto a file that is there already. Returns 0 or a DOS
// status.
uint16_t RenameProgramFile(std::string_view programPath, std::string_view newName);

// Finds every place in the program file where the `length` bytes of
// `pattern` stand; up to `capacity` of their file offsets go to `offsets`,
// and `count` tells how many places there are in all. Returns 0 or a DOS
// status.
uint16_t FindInProgramFile(std::string_view programPath, const uint8_t* pattern,
                           std::size_t length, uint64_t* offsets, std::size_t capacity,
                           std::size_t& count);
// Reads `length` bytes at `offset` of the program file. Returns 0, 100 for a
// short read, or a DOS status.
uint16_t ReadProgramFileAt(std::string_view programPath, uint64_t offset, uint8_t* buffer,
                           std::size_t length);
// True when the user owns the program file and may write it and its
// directory (on Windows: may write them).
bool ProgramFileWritable(std::string_view programPath);
// Replaces the program file by a copy of itself in which the `length` bytes
// at `offset` are `bytes`, when they are `expected` there now: writes the
// complete new copy next to it with the same permission bits and length,
// flushes it to the disk and renames it over the program file, so that
// afterwards the file is either the old one or the new one, never a mix. On
// a failure the copy is removed and the program file is untouched. Returns
// 0, ProgramFileRefused, or a DOS status.
//
// Two stores never lose one another: the test of the `expected` bytes and
// the rename are one step against other stores, which hold the same lock on
// the program file meanwhile. A store that finds the bytes changed (another
// stored since this run started), the file replaced by another between the
// copy and the rename, or the lock held too long is refused, and the file
// stays as the other left it.
//
// On Windows, which lets a running program be renamed but not written: the
// copy gets the file's archive bit and no other attribute; the running file
// is moved aside to ".sweepo-aside-PID-N" and the copy into its name, and a
// failure of the second move moves the running file back. A file moved aside
// or a copy left by a killed store is removed by the next store or start,
// once its process has ended.
uint16_t PatchProgramFile(std::string_view programPath, uint64_t offset, const uint8_t* expected,
                          const uint8_t* bytes, std::size_t length);
// What PatchProgramFile answers for a store that was refused with nothing
// written, as the install dialog refuses a file it cannot open: no DOS
// status takes this value.
constexpr uint16_t ProgramFileRefused = 0xFFFF;
// Sets the program file's modification time to the packed DOS date and time.
uint16_t SetProgramFileTime(std::string_view programPath, uint32_t packedTime);

// The boot sector of a drive as far as the program reads it: byte 16, the
// number of copies of the file allocation table, is 1 when the program file
// lies on a RAM-backed file system (tmpfs, ramfs; on Windows a volume whose
// drive type is a RAM disk) and 2 otherwise. The drive number is the
// program's home drive; on these hosts the program file decides.
void ReadBootSector(uint8_t drive, uint8_t (&sector)[512]);

// ---------------------------------------------------------------------------
// The user's defaults file
//
// $XDG_CONFIG_HOME/sweepo/defaults (~/.config/sweepo/defaults; on Windows
// %APPDATA%\SWEEPO\defaults) holds the 204 bytes of a parameter block of
// the user's own, which a run uses in place of the program file's. Removing
// it brings back the program's defaults.

// What ReadDefaultsFile found.
enum class DefaultsFound {
  None,     // no defaults file (or none can be named)
  Refused,  // not the user's own: standard error has said why
  Read,     // its bytes were read
};
// Reads the user's defaults file: its `size`, and up to `capacity` of its
// first bytes into `bytes`. It is read only when it is a regular file of
// the user's own (not a link, owned by the user, not writable by group or
// others, nor its folder).
DefaultsFound ReadDefaultsFile(uint8_t* bytes, std::size_t capacity, uint64_t& size);
// The defaults file's host path; empty where the environment names no
// configuration folder.
std::string_view DefaultsFilePath();
// The run uses the block that ReadDefaultsFile read: the report names the
// file, and a store goes there.
void NoteDefaultsFileUsed();
bool DefaultsFileUsed();
// One line on standard error: the defaults file is not used, for `why`.
void RefuseDefaultsFile(std::string_view why);
// Stores `length` bytes as the user's defaults file, when the file is still
// as this run found it at start (`expected`, its bytes; null: there was
// none): under the stores' lock on its folder, a complete new file is
// written beside it, flushed and renamed over it. The folder is made where
// missing. True when stored; false after standard error has named the file
// and the host's reason, with the file as it was.
bool StoreDefaultsFile(const uint8_t* expected, const uint8_t* bytes, std::size_t length);

// ---------------------------------------------------------------------------
// The caller

// True when another program started this one: standard input is a terminal
// and the parent process is not a command shell (its program is not listed
// in /etc/shells). On Windows: standard input is a console and this process
// is the console's only one (started from the desktop, its window closes
// when it ends).
bool CallerCheck();
