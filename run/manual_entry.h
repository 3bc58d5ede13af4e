// Manual filespec entry (the Manual switch): the user types filespecs below
// the parameter panel before the walk; each accepted one is appended to
// FileSpecList for this run and shown on the panel at once. An empty entry,
// or the thirteenth slot filled, ends it. Leaves the cursor in column 1 of
// the prompt row.
#pragma once

void EnterFilespecs();
