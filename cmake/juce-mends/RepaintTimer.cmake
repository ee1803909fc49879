# The Linux window's repaint timer (juce_linux_Windowing.cpp): JUCE 7.0.5 runs
# it at the display's rate for as long as a window exists, whether or not
# anything waits to be drawn. Included by cmake/JuceForLinux.cmake.
kvl_mend_begin(juce_gui_basics/native/juce_linux_Windowing.cpp)
# A repaint wakes the timer, whose first tick comes at once: JUCE's, which
# never rested, painted within a frame of the request.
kvl_mend(
  [=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=]
  [=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        const auto interval = vBlankManager.getTimerInterval();

        if (interval == 0 || interval > 1000)
            vBlankManager.startTimer (1);
        else if (interval != 1)
            updateVBlankTimer();
    }
]=])
# The peer asks its repainter whether it still has work.
kvl_mend(
  [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=]
  [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool hasPendingRepaints() const noexcept  { return ! regionsNeedingRepaint.isEmpty(); }
        bool holdsImage() const noexcept          { return image.isValid(); }
]=])
# After each frame the timer goes on at the display's rate while work is left
# and rests when none is; and it is started
# anew only when its interval differs (JUCE compared it with a frequency,
# which restarted it on every call).
kvl_mend(
  [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=]
  [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (! vBlankListeners.isEmpty() || repainter == nullptr || repainter->hasPendingRepaints())
        {
            updateVBlankTimer();
            return;
        }

        // One tick just past the repainter's 3 s lets its image go, then none.
        constexpr int imageReleaseTickMs = 3100;

        if (! repainter->holdsImage())
            vBlankManager.stopTimer();
        else if (vBlankManager.getTimerInterval() != imageReleaseTickMs)
            vBlankManager.startTimer (imageReleaseTickMs);
    }
]=])
kvl_mend(
  [=[
            if (vBlankManager.getTimerInterval() != frequencyToUse)
]=]
  [=[
            if (vBlankManager.getTimerInterval() != jmax (1, 1000 / frequencyToUse))
]=])

kvl_mend_end()
