# The Windows window's wait for the display (juce_win32_Windowing.cpp): JUCE
# 7.0.5 keeps a thread per monitor in DXGI's WaitForVBlank for as long as a
# window is open, and hands every vertical blank to the message thread,
# whether or not anything waits to be drawn. Included by
# cmake/JuceForWindows.cmake.
kvl_mend_begin(juce_gui_basics/native/juce_win32_Windowing.cpp)
# The thread waits only for a vertical blank that was asked for since the
# last one, and rests otherwise. Where the output cannot wait (Wine answers
# E_NOTIMPL), a frame's sleep stands in for the wait: JUCE slept a
# millisecond and never drew a repaint.
kvl_mend(
  [=[
    void run() override
    {
        while (! threadShouldExit())
        {
            if (output->WaitForVBlank() == S_OK)
                triggerAsyncUpdate();
            else
                Thread::sleep (1);
        }
    }
]=]
  [=[
    void run() override
    {
        while (! threadShouldExit())
        {
            if (! vBlankRequested.load())
            {
                wait (-1);
                continue;
            }

            if (output->WaitForVBlank() != S_OK)
                Thread::sleep (1000 / 60);

            // A request made during the wait is served by this blank: its
            // repaint is handed over when the listeners hear of it.
            vBlankRequested = false;
            triggerAsyncUpdate();
        }
    }

public:
    void requestVBlank()
    {
        if (! vBlankRequested.exchange (true))
            notify();
    }

private:
    std::atomic<bool> vBlankRequested { false };
]=])
kvl_mend(
  [=[
    void removeListener (const VBlankListener& listener)
    {
        for (auto it = threads.begin(); it != threads.end(); ++it)
            if (removeListener (it, listener))
                return;
    }
]=]
  [=[
    void removeListener (const VBlankListener& listener)
    {
        for (auto it = threads.begin(); it != threads.end(); ++it)
            if (removeListener (it, listener))
                return;
    }

    // False when no thread serves the listener (no DXGI output shows its monitor).
    bool requestVBlank (const VBlankListener& listener)
    {
        for (auto& thread : threads)
        {
            if (thread->hasListener (listener))
            {
                thread->requestVBlank();
                return true;
            }
        }

        return false;
    }
]=])
# A repaint asks for the next vertical blank; without a thread to ask, it is
# handed to Windows at once (JUCE then never drew it).
kvl_mend(
  [=[
    void repaint (const Rectangle<int>& area) override
    {
        deferredRepaints.add ((area.toDouble() * getPlatformScaleFactor()).getSmallestIntegerContainer());
    }
]=]
  [=[
    void repaint (const Rectangle<int>& area) override
    {
        deferredRepaints.add ((area.toDouble() * getPlatformScaleFactor()).getSmallestIntegerContainer());

        if (! VBlankDispatcher::getInstance()->requestVBlank (*this))
            dispatchDeferredRepaints();
    }
]=])
# Those who listen for the frames keep them coming. As on Linux, a listener
# added to a window at rest is first heard at its next repaint.
kvl_mend(
  [=[
    void onVBlank() override
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });
        dispatchDeferredRepaints();
    }
]=]
  [=[
    void onVBlank() override
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });
        dispatchDeferredRepaints();

        if (! vBlankListeners.isEmpty())
            VBlankDispatcher::getInstance()->requestVBlank (*this);
    }
]=])
kvl_mend_end()
