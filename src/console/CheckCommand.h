// "kvl330-update check [FOLDER]": the update files and the device checked as
// the window's OK does, and what an update would write.
#pragma once

#include "ConsoleCommand.h"

int runCheckCommand (ConsoleCommand& command);
