// The parameter panel: the current filespecs, switches and age limit in the
// seven framed rows above PanelOrigin. It only writes, in the foreground in
// force, each field over exactly its own columns, so that a redraw in place
// is correct when an entry becomes shorter, a slot empties or a switch goes
// off. Leaves the cursor at PanelOrigin.
#pragma once

void DrawParameterPanel();
