// "kvl330-update watch [FOLDER]": writes each KVL-330 as it is plugged in,
// until a count, an idle time or Ctrl+C ends it.
#pragma once

#include "ConsoleCommand.h"

int runWatchCommand (ConsoleCommand& command);
