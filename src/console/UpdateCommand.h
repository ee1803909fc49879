// "kvl330-update update [FOLDER]": writes the update to the one KVL-330; with
// --all, to every one connected now, all at once.
#pragma once

#include "ConsoleCommand.h"

int runUpdateCommand (ConsoleCommand& command);
