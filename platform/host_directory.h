// The host's handle of an open directory, the one type in which the drive
// table keeps its chains. Not for the program.
//
// The build names the type where it chooses the host (CMakeLists.txt): a
// file descriptor on a POSIX host, a HANDLE of the Win32 calls on Windows.
#pragma once

using HostDirectory = SWEEPO_HOST_DIRECTORY;
inline constexpr HostDirectory NoDirectory = SWEEPO_NO_DIRECTORY;
