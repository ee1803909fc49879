// While a transfer writes the device, the system must not cut it off: the
// machine is kept from sleeping, and the end of the session is refused with
// a reason that the system shows the user. On Windows that is the thread's
// execution state and the window's shutdown block reason. Linux has neither
// service for an X11 program: there it does nothing.
#pragma once

#include <juce_core/juce_core.h>

class TransferKeepAlive
{
public:
    /** Starts holding on; made and destroyed on the same thread (the
        execution state is the thread's), nativeWindow being the top-level
        window that answers the system's end-of-session query. */
    TransferKeepAlive (void* nativeWindow, const juce::String& reason);
    ~TransferKeepAlive();

private:
    void* window = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TransferKeepAlive)
};
