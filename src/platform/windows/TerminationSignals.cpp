#include "TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <atomic>

namespace
{
// The console calls its handler on a thread of its own; the callback of the
// one object that listens is reached from there and run on the message thread.
std::atomic<std::function<void()>*> listening { nullptr };

BOOL WINAPI onConsoleControl (DWORD kind)
{
    if (kind != CTRL_C_EVENT && kind != CTRL_BREAK_EVENT)
        return FALSE;   // a closing console or a logoff ends the program as before

    if (listening.load() == nullptr)
        return FALSE;

    juce::MessageManager::callAsync ([]
    {
        // Looked up again here: the object may have gone before the message came.
        if (auto* callback = listening.load(); callback != nullptr && *callback)
            (*callback)();
    });
    return TRUE;
}
}

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    // Only a console program has a console to hear Ctrl+C from; a GUI
    // program gets its window's close and end-of-session messages instead.
    listening = &onSignal;
    ::SetConsoleCtrlHandler (onConsoleControl, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    ::SetConsoleCtrlHandler (onConsoleControl, FALSE);
    listening = nullptr;
}
