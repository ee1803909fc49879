/*
 * Chooses who drives the update: a BenchConsole for --all, otherwise an UpdateConsole, either one
 * hooked to Ctrl+C while it runs.
 */
#include "UpdateCommand.h"

#include "BenchConsole.h"
#include "UpdateConsole.h"

int runUpdateCommand (ConsoleCommand& command)
{
    if (command.line.all)
    {
        BenchConsole bench (command.line, command.out);
        return runInterruptible (command, bench, [&bench] { return bench.updateAll(); });
    }

    UpdateConsole console (command.line, command.out);
    return runInterruptible (command, console, [&console] { return console.update(); });
}
