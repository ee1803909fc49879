// "kvl330-update history": the update attempts this user made, oldest first,
// from the history the updaters keep (the window's and the console's alike);
// an attempt that never got its end shows as interrupted, with where it stood.
#pragma once

#include "ConsoleOutput.h"

/** Prints the history; the exit code. */
int showHistory (ConsoleOutput& out);
