// The program's source files, numbered for the error location of the abort
// report: its segment is the 1-based index of the file in this table (0xFFFF
// for a file not in it), its offset the line.
//
// New files go at the end, so that the numbers of a report stay those of
// older ones; a file that is removed keeps its place. A test checks that
// every source file of the program is here, once.
#pragma once

inline constexpr const char* SourceFileTable[] = {
    "run/main.cpp",
    "run/sequence.cpp",
    "run/command_line.cpp",
    "run/manual_entry.cpp",
    "run/exit_handler.cpp",
    "run/environment.cpp",
    "run/run_state.cpp",
    "engine/walk.cpp",
    "engine/matching.cpp",
    "engine/age.cpp",
    "engine/prompt.cpp",
    "engine/counters.cpp",
    "engine/log.cpp",
    "screens/header_box.cpp",
    "screens/panel.cpp",
    "screens/info_screen.cpp",
    "screens/viewer.cpp",
    "params/parameter_block.cpp",
    "params/install_dialog.cpp",
    "params/store.cpp",
    "platform/console.cpp",
    "platform/console_terminal.cpp",
    "platform/console_plain.cpp",
    "platform/keys.cpp",
    "platform/codepage.cpp",
    "platform/process.cpp",
    "platform/drives.cpp",
    "platform/search.cpp",
    "platform/files.cpp",
    "platform/bytefiles.cpp",
    "platform/textfiles.cpp",
    "platform/host_errors.cpp",
    "platform/run_report.cpp",
    "platform/terminal_type.cpp",
    "platform/files_linux.cpp",
    "platform/files_posix.cpp",
    "platform/process_linux.cpp",
    "platform/process_posix.cpp",
    "platform/console_linux.cpp",
    "platform/console_posix.cpp",
    "platform/host_io.cpp",
    "screens/screen_text.cpp",
    "platform/console_host.cpp",
    "platform/windows/console_windows.cpp",
    "platform/windows/console_keys_windows.cpp",
    "platform/windows/host_io_windows.cpp",
};
