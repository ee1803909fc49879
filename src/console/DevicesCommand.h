// "kvl330-update devices": asks the connected KVL-330 its version and date
// code; writes nothing.
#pragma once

#include "ConsoleCommand.h"

int runDevicesCommand (ConsoleCommand& command);
