// What the parameter panel shows of the parameters: the one place where the
// stored values meet the panel's record, so that the parameter block knows
// no screen. The run sequence, manual entry and the install dialog draw the
// panel with DrawParameterPanel(PanelOf(...)); this header brings the
// panel's along.
#pragma once

#include "params/parameter_block.h"
#include "screens/panel.h"

// The panel's contents for `values`: the slots' texts and the switches.
PanelContents PanelOf(const ParameterValues& values);
