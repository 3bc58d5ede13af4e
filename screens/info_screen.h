// The information screen for "?": turns the open box into a closed frame
// holding the syntax and the list of switches, waits for a calling program
// and ends the run with exit code 0. No drive is walked.
#pragma once

[[noreturn]] void ShowInfoScreen();
