// The run sequence: one run from start to termination, in a fixed order.
//
// Set-up (console, exit handler, start directory, program file, counters,
// date, command line), the framed screen with the parameter panel, then the
// information screen ("?") or the install dialog ("/I") or manual entry and
// the walk of every requested drive, the summary, the restore of window,
// attribute and start directory, the caller wait and exit code 0.
#pragma once

[[noreturn]] void RunSequence();
