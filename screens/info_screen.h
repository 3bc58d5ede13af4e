// The information screen for "?": turns the open box into a closed frame
// holding the syntax and the list of switches. The run sequence then ends the
// run with exit code 0 (after waiting for a calling program); no drive is
// walked.
#pragma once

#include "screens/header_box.h"

// Draws the screen and returns the position below its frame, where the
// cursor stands for the caller wait; the window is left on the list.
ScreenPosition ShowInfoScreen();
