// The install dialog ("/I"): edits InitialParameters with single keys while
// the panel shows every change; Store writes the block into the program file,
// Esc leaves without writing. Either way the run sequence then ends the run
// with exit code 0.
#pragma once

void InstallDialog();
