// Delivers the windowing stand-in's posted messages on the JUCE message
// thread, the way Windows delivers them to the thread that owns the window.
// On Windows the system does it: JUCE's message loop dispatches every message
// of the thread, the hidden window's included.
#pragma once

namespace postedMessagePump
{
    /** Hooks the posted-message queue into the JUCE message loop. Call on the
        message thread; calling again is harmless. Without a message manager
        nothing is hooked and posted messages wait. */
    void attach();
}
