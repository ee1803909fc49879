// SIGTERM, SIGINT and SIGHUP (a session that ends, a terminal's Ctrl+C) become
// the framework's quit request on the message thread, so that the program
// shuts down as after any other outside quit: the worker is stopped before the
// device link closes, and the exit code is 0. On Windows a console program
// gets Ctrl+C and Ctrl+Break the same way; a GUI program has no such signals
// there: Windows sends its window the close and end-of-session messages.
#pragma once

#include <functional>

class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onSignal);
    ~TerminationSignals();

private:
    std::function<void()> onSignal;
    int signalFd = -1;
};
