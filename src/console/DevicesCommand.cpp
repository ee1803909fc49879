/*
 * Runs the device query on an UpdateConsole, with Ctrl+C hooked to it.
 */
#include "DevicesCommand.h"

#include "UpdateConsole.h"

int runDevicesCommand (ConsoleCommand& command)
{
    UpdateConsole console (command.line, command.out);
    return runInterruptible (command, console, [&console] { return console.devices(); });
}
