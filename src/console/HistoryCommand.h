// "kvl330-update history": the update attempts this user made, oldest first,
// from the history the updaters keep (the window's and the console's alike).
#pragma once

#include "ConsoleOutput.h"

/** Prints the history; the exit code. */
int showHistory (ConsoleOutput& out);
