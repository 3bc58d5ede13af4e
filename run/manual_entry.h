// Manual filespec entry (the Manual switch): the user types filespecs below
// the parameter panel before the walk; each accepted one is appended to
// FileSpecList for this run and shown on the panel at once. An empty entry,
// or the thirteenth slot filled, ends it. Leaves the cursor in column 1 of
// the prompt row.
//
// The filespecs of the command line (--filespec) are taken before, once the
// stored filespecs are checked and before the console starts: each goes
// into the next free slot as a typed one would, under the same refusals, so
// that they stand ahead of any typed at /M.
#pragma once

void EnterFilespecs();
// Appends the command line's filespecs to FileSpecList, upper-cased as typed
// ones are. One that manual entry would refuse, an empty one, or one more
// than the free slots take, ends the run with exit code 2 and a line on
// standard error naming it, before anything is drawn.
void TakeGivenFilespecs();
