// Helpers of the Windows tests: scratch trees in the temporary folder,
// files with attributes, and sweepo.exe started on them as a real process
// with its standard streams redirected (the plain console).
#pragma once

#include <windows.h>
// Win32 names its wide GetCurrentDirectoryW so through a macro, which would
// rename the DOS service GetCurrentDirectory of files.h wherever both are seen.
#undef GetCurrentDirectory

#include <cstdint>
#include <string>
#include <vector>

// The %APPDATA% that every program a test starts inherits unless the test
// sets its own: a folder on a drive that does not exist, so that no user's
// defaults file is read and a store that would make one fails.
constexpr const char* NoAppData = "Q:\\sweepo-tests-no-appdata";

// UTF-8 and wide texts.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

// A folder of its own below the temporary folder, removed with everything
// in it (attributes cleared first) when the record goes.
struct ScratchTree {
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;
  std::string Root;  // host path, backslashes, no trailing backslash
  // Root + "\" + relative (either separator in `relative`).
  std::string Path(const std::string& relative) const;
};

// Writes `bytes` to the file (its folders made as needed) and sets its
// attributes (FILE_ATTRIBUTE_... bits; 0 leaves them normal).
void MakeFile(const std::string& path, const std::string& bytes = "x", DWORD attributes = 0);
void MakeFolder(const std::string& path);
bool Exists(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Sets the last-write time to `days` days before now.
void AgeFile(const std::string& path, int days);
// The names in `folder`, "." and ".." left out, in the order the host lists
// them.
std::vector<std::string> NamesIn(const std::string& folder);
// The lines of a program's output, without their CR LF or LF.
std::vector<std::string> Lines(const std::string& text);
// The last-write time of the file in local time, "2024-05-06 07:08:10"
// ("" when it cannot be read).
std::string LocalWriteTime(const std::string& path);

// A program's end: its exit code and what it wrote.
struct ProgramResult {
  DWORD ExitCode = 0;
  std::string Output;  // standard output
  std::string Errors;  // standard error
};
// Runs `program` with the command line tail `arguments` in `directory`,
// standard input from `input`, waiting at most `timeoutMs` (then killed,
// exit code 0xDEAD).
ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const std::string& directory, const std::string& input = "",
                         DWORD timeoutMs = 60000);
// sweepo.exe beside the test program.
std::string SweepoProgram();
// Runs sweepo.exe with drive C mapped to `tree` (--drive C=tree), started
// in `tree`, with `parameters` after the host options.
ProgramResult RunSweepo(const std::string& tree, const std::string& parameters,
                        const std::string& input = "");
