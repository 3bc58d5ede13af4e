// The Recycle Bin of a Windows host, for --trash. Not for the program.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Moves the file open as `file` (opened with delete sharing, checked to be
// the entry that passed the rules) into the Recycle Bin of its volume,
// through the shell's delete with undo. Only where the bin is known to take
// the file; the file is looked for in the bin afterwards, by this very
// handle. Returns 0, or the Win32 error of the failure (the reason kept for
// the run's report); where the shell removed the file without putting it
// in the bin, that is a failure too.
DWORD RecycleCheckedFile(HANDLE file);

// True when the directory `name` (`length` wide characters) below
// `directory`, whose file index the directory read gave as `fileId` (0:
// none given), is the home trash that wine's shell uses as the Recycle
// Bin: the same folder, by its file index and times, as the one
// wine names, on whichever drive the walk meets it. Always false on
// Windows itself, whose bins are the folders of a volume's root.
bool IsHostTrashFolder(HANDLE directory, const wchar_t* name, std::size_t length, uint64_t fileId);
