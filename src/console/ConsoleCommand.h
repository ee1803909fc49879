// What each console command is given: the checked command line, the output,
// and the hook that Ctrl+C calls while the command runs (set by the command
// to reach what it drives, cleared when it ends).
#pragma once

#include "CommandLine.h"
#include "ConsoleOutput.h"

#include <functional>

struct ConsoleCommand
{
    const CommandLine& line;
    ConsoleOutput& out;
    std::function<void()>& onInterrupt;
};

/** Runs a command to its end; the exit code. */
using CommandRun = int (*) (ConsoleCommand&);

/** Runs job, with Ctrl+C reaching driver.interrupt() until it returns. */
template <typename Driver, typename Job>
int runInterruptible (ConsoleCommand& command, Driver& driver, Job job)
{
    struct Unhook
    {
        std::function<void()>& hook;
        ~Unhook() { hook = nullptr; }
    };

    command.onInterrupt = [&driver] { driver.interrupt(); };
    const Unhook unhook { command.onInterrupt };
    return job();
}
