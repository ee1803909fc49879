// Single-instance handover: the running program listens on a socket in a
// folder private to the user; a second start connects, asks it to come to the
// front, and then ends.
#pragma once

#include <juce_events/juce_events.h>
#include <functional>

class SingleInstance
{
public:
    /** Starts listening; onAnotherStart runs on the message thread. */
    SingleInstance (const juce::String& appName, std::function<void()> onAnotherStart);
    ~SingleInstance();

    /** Tells a running instance that another one started; true if one answered. */
    static bool notifyRunningInstance (const juce::String& appName);

private:
    void acceptPending();

    std::function<void()> onAnotherStart;
    juce::String socketPath;
    int listenFd = -1;
};
