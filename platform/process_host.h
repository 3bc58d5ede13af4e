// What the process services and the run report ask of the host they run on,
// and what they give its files. Not for the program.
//
// The host options, the parameters, the exit procedure, the program file's
// store and the texts of the run report are the same on every host
// (host_options.cpp, usage.cpp, parameter_refusals.cpp, termination.cpp,
// program_file_store.cpp, deleted_list.cpp, run_report.cpp); each host gives
// the calls and facts below: a POSIX host in posix/process.cpp,
// posix/run_report.cpp, posix/host_texts.cpp and posix/host_spelling.cpp,
// Windows in the files of the same names in windows/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"

// ---------------------------------------------------------------------------
// Given by the shared process services

// The process's first argument (the name it was started by), or null
// (host_options.cpp).
const char* ProgramArgument();
// Ends the process before anything is drawn: what stdio holds is written out,
// then the process ends with `exitCode` (termination.cpp).
[[noreturn]] void EndBeforeStart(int exitCode);
// One step of the search of the program's file for `pattern` (`length`
// bytes, at least 1): buffer[0, filled) holds the file from offset `start`.
// Each place of the pattern in it is counted in `count`, the first
// `capacity` of them (file offsets) kept in `offsets`. Then the last
// length - 1 bytes are moved to the buffer's front, so that a place across
// two reads is found, and `start` moves on with them; returns how many
// (program_file_store.cpp).
std::size_t FindInPiece(uint8_t* buffer, std::size_t filled, const uint8_t* pattern, std::size_t length,
                        uint64_t& start, uint64_t* offsets, std::size_t capacity, std::size_t& count);

// ---------------------------------------------------------------------------
// Given by each host

// The host's words in the texts of the process (host_texts.cpp). The usage
// of --help: what a run without parameters cleans (UsageStart), the line of
// --drive (UsageDriveOption), what to do with a folder (UsageHostPath), the
// examples (UsageExamples) and the user breaks (UsageBreaks).
extern const char* const UsageStart;
extern const char* const UsageDriveOption;
extern const char* const UsageHostPath;
extern const char* const UsageExamples;
extern const char* const UsageBreaks;
// The hint behind a refused parameter: how a folder is named as a drive.
extern const char* const DriveForm;
// Why a letter names no drive on this host.
extern const char* const NoDriveReason;

// How the host spells names and paths (host_spelling.cpp). True when the
// host takes the two spellings of a name or path for the same one.
bool SameHostSpelling(std::string_view a, std::string_view b);
// True when the parameter `text` is a path in a form that only this host has
// (on Windows ".\x", "..\x", "\Users", "\\server\share" and a drive with a
// path, "C:\Users\ann", "C:work"). `items` tells that the text is made of the
// program's drives and switches ("C:\" and "CD:" are drives of the program).
bool IsHostOwnPathForm(std::string_view text, bool items);

// The host's first step, before the host options are read: `argc` and
// `argv` become the process's arguments as UTF-8 texts (on POSIX the ones
// given; on Windows those of the process's own command line).
void BeginHostProcess(int& argc, char**& argv);
// True when `text`, a parameter, names an entry of the working directory (a
// name, or a relative path), links not followed.
bool WorkingDirectoryHolds(std::string_view text);

// What the FILE of --list is, before anything is acted on.
enum class ListPlace {
  Usable,       // a name in a directory that exists
  NotAName,     // empty, or ending in a separator
  NoDirectory,  // its directory does not exist
};
ListPlace CheckListPlace(std::string_view path);

// The host's set-up once every host option and parameter is checked, before
// the drives are set up; may refuse the run (a message and EndBeforeStart(2)).
void PrepareHostProcess();
// Ends the process with `exitCode` at once (stdio is written out already).
[[noreturn]] void EndHostProcess(uint16_t exitCode);

// True when the file of that identity (device and inode; on Windows the
// volume's serial number and the file index) is the running program's own,
// which the layer never deletes. Also declared in drives.h for the POSIX
// files.
bool IsProgramFile(uint64_t device, uint64_t inode);

// ---------------------------------------------------------------------------
// The program file's store, given by each host
//
// PatchProgramFile (program_file_store.cpp) is the same on every host: it
// locks the program file, compares the bytes this run found, writes the
// patched copy, makes sure the name still names the file it copied and
// renames the copy over it. A host gives the steps, for one store at a
// time, in this order: OpenStorePlace, then OpenStoredFile, LockStoredFile
// and StoredFileStillNamed until the lock is held on the file that the name
// names (CloseStoredFile between two attempts); then ReadStoredFile as
// often as needed, CreateStoreCopy, WriteStoreCopy as often as needed,
// FinishStoreCopy, StoredFileStillNamed again and RenameStoreCopy; and
// EndStore last, whatever came before. Each returns 0 or a DOS status of the file's write. What the
// store holds meanwhile is the host's own record of it.

// Where the program file `programPath` lies (its directory); 3 where it names
// no file's place.
uint16_t OpenStorePlace(std::string_view programPath);
// Opens the program file for reading, never through a link, and reads its
// `size`; 5 for a file that is not a regular file or whose owner-write bit
// (on Windows: its read-only attribute) is set to refuse writes.
uint16_t OpenStoredFile(uint64_t& size);
void CloseStoredFile();
// The stores' lock on the open file, tried once.
enum class StoreLock {
  Taken,
  Busy,    // another store holds it: tried again after a wait of 10 ms
  Absent,  // a file system without locks: the identity tests are all there is
};
StoreLock LockStoredFile();
// 0 while the program file's name still names the open file, else
// ProgramFileRefused, or a DOS status where the name cannot be looked at.
uint16_t StoredFileStillNamed();
// Reads up to `length` bytes at `offset` of the open file: `got` of them, 0
// at its end.
uint16_t ReadStoredFile(uint8_t* buffer, std::size_t length, uint64_t offset, std::size_t& got);
// Opens the program file `programPath` for ReadStoredFile alone, never
// through a link (ReadProgramFileAt; CloseStoredFile after it).
uint16_t OpenProgramForReading(std::string_view programPath);
// Creates the copy in the program's directory (an old copy of a store whose
// process has ended is removed first).
uint16_t CreateStoreCopy();
uint16_t WriteStoreCopy(const uint8_t* bytes, std::size_t length);
// Gives the written copy the program file's owner and permissions (on
// Windows its archive bit) and flushes it to the disk.
uint16_t FinishStoreCopy();
// Puts the copy in the program file's place.
uint16_t RenameStoreCopy();
// Ends the store with `status` so far: on a failure the copy is removed (the
// program file stays as it was); the lock goes with the file's handle, after
// the rename. Returns the store's final status.
uint16_t EndStore(uint16_t status);

// ---------------------------------------------------------------------------
// The user's defaults file, given by each host
//
// The shared sequence (defaults_file.cpp) reads the file with
// OpenDefaultsFolder and ReadDefaultsBytes, and stores it with
// OpenDefaultsFolder (creating), LockDefaultsFolder until it is taken,
// ReadDefaultsBytes (the compare), WriteDefaultsCopy, RenameDefaultsCopy,
// and EndDefaultsStore last, whatever came before. The folder is held open
// from OpenDefaultsFolder to EndDefaultsStore.

// What stands in the way of the defaults file, or of its folder.
enum class DefaultsFault {
  None,
  Absent,              // no such file (or no such folder, for a read)
  Link,                // a symbolic link (a reparse point) in its place
  NotRegular,          // a FIFO, device, socket or folder in its place
  OtherOwner,          // owned by another user
  OpenToOthers,        // group or others may write it
  FolderNotFolder,     // its folder is a link or no folder
  FolderOtherOwner,    // its folder is owned by another user
  FolderOpenToOthers,  // group or others may write its folder
  HostError,           // the host refused, with its error
};

// The user's configuration folder ($XDG_CONFIG_HOME where it is an absolute
// path, else ~/.config; on Windows %APPDATA%), into `folder`; false where
// the environment names none.
bool UserConfigFolder(PathText& folder);
// The name of the defaults file's folder below the configuration folder
// (host_spelling.cpp).
extern const std::string_view DefaultsFolderName;
constexpr std::string_view DefaultsFileName = "defaults";

// Opens `folder`, the defaults file's, never through a link; with `create`,
// makes it, and the configuration folder `config` above it, with mode 0700
// where missing. The folder must be the user's own and not open to others'
// writes. `hostError` is the host's error of a HostError.
DefaultsFault OpenDefaultsFolder(std::string_view config, std::string_view folder, bool create, int& hostError);
// Reads the defaults file of the open folder, never through a link and
// without waiting on a FIFO: its `size`, and up to `capacity` of its first
// bytes into `bytes`. The file must be a regular file of the user's own
// that others may not write.
DefaultsFault ReadDefaultsBytes(uint8_t* bytes, std::size_t capacity, uint64_t& size, int& hostError);
// The stores' lock on the open folder, tried once (as LockStoredFile).
StoreLock LockDefaultsFolder();
// Writes a complete new file of `bytes` in the open folder (unnamed until
// RenameDefaultsCopy where the host can, else under a name that the next
// store removes once its process has ended), readable and writable by the
// user alone, and flushes it to the disk. Returns 0 or the host's error.
int WriteDefaultsCopy(const uint8_t* bytes, std::size_t length);
// Puts the copy in the defaults file's place. Returns 0 or the host's error.
int RenameDefaultsCopy();
// Ends the store: a copy not put in place is removed, the lock and the
// folder are let go.
void EndDefaultsStore();

// ---------------------------------------------------------------------------
// The run report's host side

// A host path built from a drive's root and a DOS path below it: the root
// itself may take a whole host path.
using ReportPathText = Text<2 * PathCapacity + 2>;

// The separator of the host's paths, and the line end of its text files
// (host_spelling.cpp).
extern const char HostPathSeparator;
extern const std::string_view HostLineEnd;

// The file that the host path `hostPath` names, as a whole host path (made
// absolute, as the host names it); false where it cannot be told.
bool FullHostPath(std::string_view hostPath, ReportPathText& full);
// The host path of the text file open as `file`, as the host names it now;
// false where the host cannot tell.
bool HostPathOfOpenFile(const TextFile& file, ReportPathText& path);
// The host's reason for its error `hostError` (an errno on POSIX, a Win32
// error code on Windows), one line without a final stop.
const char* HostReason(int hostError);
