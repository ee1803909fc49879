// Delivers the windowing stand-in's posted messages on the JUCE message
// thread, the way Windows delivers them to the thread that owns the window.
#pragma once

namespace PostedMessagePump
{
    /** Hooks the posted-message queue into the JUCE message loop. Call on the
        message thread; calling again is harmless. Without a message manager
        nothing is hooked and posted messages wait. */
    void attach();
}
