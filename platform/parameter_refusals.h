// The parameters that this host refuses before anything is drawn: anything
// that is not made of the program's drive letters, switches and "?", a host
// path above all. Alike on every host; what only one host calls a path is
// its own step (process_host.h). Not for the program, which asks through
// StartProcess and ParametersAccepted (process.h).
#pragma once

#include <cstdint>

// Characters of code 32 or less separate parameters, so one host argument
// may hold several.
inline bool SeparatesParameters(char c) { return static_cast<unsigned char>(c) <= 32; }

// Ends the process with one line on standard error and exit code 2 when a
// parameter of arguments [first, count) is refused.
void CheckParameters(int first, int count, char** arguments);
