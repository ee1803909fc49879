// Single-instance handover. On Windows JUCE's own handling does it: a second
// start ends before it makes a window and the running one is told. On Linux
// JUCE cannot tell the running instance, so the running program holds a lock
// and listens on a socket in a folder private to the user; a second start
// finds the lock taken, asks the running one to come to the front, and ends.
#pragma once

#include <juce_events/juce_events.h>
#include <functional>

class SingleInstance
{
public:
    /** True where the framework's own single-instance handling hands a second
        start over to the running program; there this first lets any process
        bring the running window to the front. */
    static bool prepareFrameworkHandover();

    /** Takes the lock if nobody holds it; the holder listens for later starts,
        and onAnotherStart runs on the message thread for each. */
    SingleInstance (const juce::String& appName, std::function<void()> onAnotherStart);
    ~SingleInstance();

    /** True when another instance of this user holds the lock. When the
        private folder cannot be used there is no handover, and no refusal. */
    bool anotherIsRunning() const noexcept   { return lockedByAnother; }

    /** From a second instance: tells the running one; true if it answered. */
    bool notifyPrimary() const;

private:
    void acceptPending();

    std::function<void()> onAnotherStart;
    juce::String folder;
    int lockFd = -1;
    int listenFd = -1;
    bool lockedByAnother = false;
};
