#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The step of JUCE's own message loop (what runDispatchLoop repeats): it
// blocks until an event arrives, where runDispatchLoopUntil sleeps 1 ms
// whenever the queue is empty and so would add a millisecond to every reply.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace messageLoop
{
bool runUntil (const std::function<bool()>& done, int timeoutMs, int wakeUpMs)
{
    struct WakeUp : juce::Timer { void timerCallback() override {} } wakeUp;
    wakeUp.startTimer (wakeUpMs);
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return true;
}
}
