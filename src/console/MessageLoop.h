// Runs JUCE's message loop on the calling thread until a condition holds.
// The console program has no application object to run the loop for it, and
// the tests drive the window's engine the same way.
#pragma once

#include <functional>

namespace messageLoop
{
/** Dispatches messages until done() holds or timeoutMs passes (no limit when
    negative); false on a timeout. A short timer bounds each wait so that
    conditions that change without a message (a thread ending) are seen too. */
bool runUntil (const std::function<bool()>& done, int timeoutMs, int wakeUpMs = 2);
}
