// What each host folder provides: the contract between the host-free model
// of platform/ and the one host the build compiles. Not for the program,
// which includes console.h, files.h, process.h, text.h, codepage.h and
// handle_io.h alone.
//
// The build compiles the model (the files of platform/ itself) and exactly
// one host: platform/windows/ on Windows; on a POSIX host platform/posix/
// with one of its variants of the calls that differ between POSIX hosts,
// platform/posix/linux/ or platform/posix/portable/ (posix/host_calls.h
// lists those calls). platform/host_folders lists the folders, and
// platform/PORTING.md says what a new one defines. Each host folder defines every function that the
// headers below leave to the host, under the same names, in files named by
// the service (posix/search.cpp and windows/search.cpp are twins):
//
//   service             declared in            defined in each host's
//   ------------------  ---------------------  ----------------------------
//   console             console_backend.h      console.cpp (keyboard,
//                       ("The host's part",    clocks, pauses, breaks,
//                       the backends' table)   streams), the terminal
//                                              backend's table
//                                              TerminalConsole (posix/
//                                              console_terminal.cpp and
//                                              terminal_type.cpp; on Windows
//                                              console.cpp, its keys
//                                              console_keys.cpp)
//   drives              drive_table.h          drives.cpp
//                       ("The host's part"),
//                       files.h (MapDrive,
//                       SetUpDrives, DiskSize,
//                       DriveExists)
//   directory search    files.h (FindFirst     search.cpp
//   and delete          ... DeleteFoundFile),
//                       search_slots.h
//   clock and times     files.h (GetDate,      files_clock.cpp (POSIX),
//                       GetTime)               files.cpp (Windows)
//   byte files          bytefiles.h            bytefiles.cpp
//   text files          textfiles.h            textfiles.cpp
//   reads and writes    handle_io.h              handle_io.cpp
//   host errors         host_errors.h          host_errors.cpp
//                       (DosCodeForHostError)
//   process             process_host.h         process.cpp, its words
//                       ("Given by each host") host_texts.cpp, its names
//                                              and paths host_spelling.cpp
//   run report          process_host.h         run_report.cpp
//
// What the model's types must know at compile time the build gives, where
// it chooses the host folder (CMakeLists.txt): the longest host path
// (text.h) and the handle of an open directory (host_directory.h).
//
// The model never includes from a host folder, and no host folder from
// another (a variant includes from posix/, the host it is a variant of);
// only the host folders include the host's own headers.
#pragma once

#include "platform/bytefiles.h"
#include "platform/console_backend.h"
#include "platform/drive_table.h"
#include "platform/files.h"
#include "platform/host_directory.h"
#include "platform/host_errors.h"
#include "platform/handle_io.h"
#include "platform/process_host.h"
#include "platform/search_slots.h"
#include "platform/textfiles.h"
