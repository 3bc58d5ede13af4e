// What the Windows host services share: texts between UTF-8 and the wide
// characters of Win32, host paths in the form that takes any length, and
// the identity of an open file. Not for the program.
#pragma once

#include <windows.h>
// Win32 names its wide GetCurrentDirectoryW so through a macro, which would
// rename the DOS service GetCurrentDirectory of files.h wherever both are seen.
#undef GetCurrentDirectory

#include <cstddef>
#include <cstdint>
#include <string_view>

// The longest host path in wide characters, "\\?\" form included (Win32's
// own limit for that form).
constexpr std::size_t WidePathCapacity = 32767;

// `text` (UTF-8) as wide characters into `wide` (NUL-terminated). Returns
// the number of wide characters, or 0 for an empty text; -1 when it holds
// bytes that are not valid UTF-8 or does not fit `capacity` (NUL included).
int WideFromUtf8(std::string_view text, wchar_t* wide, std::size_t capacity);
// `length` wide characters of `wide` as UTF-8 into `text` (NUL-terminated).
// Returns the number of bytes, or -1 when it does not fit `capacity` (NUL
// included). An unpaired surrogate becomes U+FFFD.
int Utf8FromWide(const wchar_t* wide, std::size_t length, char* text, std::size_t capacity);

// The host path `path` (UTF-8; either separator) as a wide path that Win32
// takes at any length: an absolute path with a drive letter becomes
// "\\?\C:\...", a UNC path "\\?\UNC\server\share\...", with every "/" made
// "\"; any other path is made absolute against the working directory
// first. False when it does not fit `capacity` or is not valid UTF-8.
bool WideHostPath(std::string_view path, wchar_t* wide, std::size_t capacity);

// Who an open file is: its volume's serial number and its file index,
// Windows's counterparts of a device and an inode. False when the host
// cannot tell.
bool ReadHandleIdentity(HANDLE handle, uint64_t& device, uint64_t& inode);

// The copies of a store in a folder (`folder`, its path in the long form
// with a final backslash; defined in process.cpp): RemoveStoreLeftovers
// removes those whose process has ended, StoreCopyPath names this process's
// copy number `attempt` there. False where the path does not fit.
void RemoveStoreLeftovers(const wchar_t* folder);
bool StoreCopyPath(const wchar_t* folder, int attempt, wchar_t (&path)[WidePathCapacity + 1]);
