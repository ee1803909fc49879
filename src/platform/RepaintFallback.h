// JUCE's Windows windows put repaints off until the next vertical blank, which
// a thread of JUCE's waits for through DXGI. Wine does not implement that wait
// (WaitForVBlank answers E_NOTIMPL), so under Wine nothing would be redrawn
// after a window's first paint. There this flushes every window's pending
// repaints on a timer; on real Windows and on Linux it does nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RepaintFallback : private juce::Timer
{
public:
    RepaintFallback();
    ~RepaintFallback() override;

private:
    void timerCallback() override;
};
