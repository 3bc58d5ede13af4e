// The usage that --help prints, alike on every host; the host gives its own
// words for what differs (process_host.h). Not for the program.
#pragma once

#include <string_view>

// Writes the usage to standard output; `version` follows the program's name.
void WriteUsage(std::string_view version);
