// The Recycle Bin of a Windows host, for --trash. Not for the program.
#pragma once

#include <windows.h>

// Moves the file open as `file` (opened with delete sharing, checked to be
// the entry that passed the rules) into the Recycle Bin of its volume,
// through the shell's delete with undo. Only where the bin is known to take
// the file; the file is looked for in the bin afterwards, by this very
// handle. Returns 0, or the Win32 error of the failure (the reason kept for
// the run's report); where the shell removed the file without putting it
// in the bin, that is a failure too.
DWORD RecycleCheckedFile(HANDLE file);
