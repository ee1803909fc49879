/*
 * Runs UpdateConsole's check through runInterruptible and returns the exit code that gives.
 */
#include "CheckCommand.h"

#include "UpdateConsole.h"

int runCheckCommand (ConsoleCommand& command)
{
    UpdateConsole console (command.line, command.out);
    return runInterruptible (command, console, [&console] { return console.check(); });
}
