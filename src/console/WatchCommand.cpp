/*
 * Runs a bench's watch through runInterruptible, which is handed the bench as well.
 */
#include "WatchCommand.h"

#include "BenchConsole.h"

int runWatchCommand (ConsoleCommand& command)
{
    BenchConsole bench (command.line, command.out);
    return runInterruptible (command, bench, [&bench] { return bench.watch(); });
}
