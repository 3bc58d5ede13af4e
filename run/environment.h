// What the program learns about its process: its own file, and whether
// another program started it, so that every ending can wait for the user
// before the caller clears the screen.
#pragma once

// Fills ProgramPath and HomeDrive; a path that does not fit ends the run.
void ReadProgramPathAndHomeDrive();
// Gives the program file its proper name, "sweepo", when it has another;
// then the run ends at the information screen. Returns true when it renamed,
// or in a preview when it would have (the file keeps its name there).
bool GiveProgramItsName();
// When another program started SWEEPO: "   Press any key or button to return
// to calling program...", a wait for a key or a mouse button, and the row
// blanked again. Called with the window set to the whole screen and the
// cursor in column 1.
void CallerWait();
