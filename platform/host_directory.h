// The host's handle of an open directory, the one type in which the drive
// table keeps its chains. Not for the program.
#pragma once

#if defined(_WIN32)
// A HANDLE of the Win32 calls.
using HostDirectory = void*;
inline constexpr HostDirectory NoDirectory = nullptr;
#else
// A file descriptor.
using HostDirectory = int;
inline constexpr HostDirectory NoDirectory = -1;
#endif
