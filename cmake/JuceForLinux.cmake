# JUCE for the Linux build, from a copy (cmake/JuceCopy.cmake) with three of
# JUCE 7.0.5's wake-ups mended, so that a window with nothing to do sleeps:
# - each window's repaints are flushed from a timer at the display's refresh
#   rate that never stopped (under Xvfb, at 85 Hz, about 800 wake-ups a second
#   across the threads). It now runs only while a repaint is waiting (or
#   someone listens for the frames), ticks at once for the first frame after
#   a rest, and slows to one tick after the last paint to let the back buffer
#   go as JUCE does after 3 s;
# - the timer thread woke at least every 100 ms whatever its timers asked for;
# - the open language list's pointer poll, once the pointer had moved, stayed
#   at 50 Hz until the list closed.
# Only juce_events and juce_gui_basics are copied; the other modules are Debian's.
include(cmake/JuceCopy.cmake)
kvl_copy_juce_module(juce_events juce_Timer.cpp)
kvl_copy_juce_module(juce_gui_basics juce_linux_Windowing.cpp juce_Desktop.cpp)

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

kvl_mend_begin(juce_events/timers/juce_Timer.cpp)
# The thread that waits for the timers' message is woken after the lock it
# needs next is free, and by an event that lets go of its own lock before
# waking it: JUCE did both while holding them, so the woken thread slept again
# at once, three to four wake-ups a tick where two do; and its check for a
# message already in flight slept too. A timer that starts is
# a reason to wake the thread only when it is now the first one due.
kvl_mend(
  [=[
    WaitableEvent callbackArrived;
]=]
  [=[
    // An auto-reset event that wakes its waiter after letting go of its lock.
    struct CallbackEvent
    {
        // A wait of 0 only looks: a condition wait whose time is already up
        // still puts the thread to sleep until the kernel's timer fires.
        bool wait (int timeoutMs)
        {
            std::unique_lock<std::mutex> held (mutex);

            if (! triggered
                && (timeoutMs <= 0
                    || ! condition.wait_for (held, std::chrono::milliseconds (timeoutMs), [this] { return triggered; })))
                return false;

            triggered = false;
            return true;
        }

        void signal()
        {
            {
                const std::lock_guard<std::mutex> held (mutex);
                triggered = true;
            }
            condition.notify_one();
        }

        std::mutex mutex;
        std::condition_variable condition;
        bool triggered = false;
    };

    CallbackEvent callbackArrived;
]=])
kvl_mend(
  [=[
        const LockType::ScopedLockType sl (lock);

        while (! timers.empty())
]=]
  [=[
        std::optional<LockType::ScopedLockType> sl (std::in_place, lock);

        while (! timers.empty())
]=])
kvl_mend(
  [=[
            if (Time::getMillisecondCounter() > timeout)
                break;
        }

        callbackArrived.signal();
]=]
  [=[
            if (Time::getMillisecondCounter() > timeout)
                break;
        }

        sl.reset();
        callbackArrived.signal();
]=])
kvl_mend(
  [=[
        shuffleTimerForwardInQueue (pos);
        notify();
    }
]=]
  [=[
        shuffleTimerForwardInQueue (pos);

        if (t->positionInQueue == 0)
            notify();
    }
]=])
kvl_mend(
  [=[
                shuffleTimerForwardInQueue (pos);

            notify();
        }
]=]
  [=[
                shuffleTimerForwardInQueue (pos);

            if (newCountdown < lastCountdown && t->positionInQueue == 0)
                notify();
        }
]=])
# The countdowns are brought up to date whenever a timer is started or
# restarted (JUCE took the time since the thread last woke off a new timer
# too, so it fired up to that much early), which lets the thread sleep until
# the first timer is due rather than at most 100 ms.
kvl_mend(
  [=[
        auto lastTime = Time::getMillisecondCounter();
        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto now = Time::getMillisecondCounter();
            auto elapsed = (int) (now >= lastTime ? (now - lastTime)
                                                  : (std::numeric_limits<uint32>::max() - (lastTime - now)));
            lastTime = now;

            auto timeUntilFirstTimer = getTimeUntilFirstTimer (elapsed);
]=]
  [=[
        ReferenceCountedObjectPtr<CallTimersMessage> messageToSend (new CallTimersMessage());

        while (! threadShouldExit())
        {
            auto timeUntilFirstTimer = getTimeUntilFirstTimer();
]=])
kvl_mend(
  [=[
            // don't wait for too long because running this loop also helps keep the
            // Time::getApproximateMillisecondTimer value stay up-to-date
            wait (jlimit (1, 100, timeUntilFirstTimer));
]=]
  [=[
            // At most a second, which keeps Time::getApproximateMillisecondCounter
            // within a second of the time.
            wait (jlimit (1, 1000, timeUntilFirstTimer));
]=])
kvl_mend(
  [=[
        auto pos = timers.size();

        timers.push_back ({ t, t->timerPeriodMs });
]=]
  [=[
        advanceCountdowns();
        auto pos = timers.size();

        timers.push_back ({ t, t->timerPeriodMs });
]=])
kvl_mend(
  [=[
        auto lastCountdown = timers[pos].countdownMs;
]=]
  [=[
        advanceCountdowns();
        auto lastCountdown = timers[pos].countdownMs;
]=])
kvl_mend(
  [=[
    int getTimeUntilFirstTimer (int numMillisecsElapsed)
    {
        const LockType::ScopedLockType sl (lock);

        if (timers.empty())
            return 1000;

        for (auto& t : timers)
            t.countdownMs -= numMillisecsElapsed;

        return timers.front().countdownMs;
    }
]=]
  [=[
    int getTimeUntilFirstTimer()
    {
        const LockType::ScopedLockType sl (lock);
        advanceCountdowns();
        return timers.empty() ? 1000 : timers.front().countdownMs;
    }

    // Takes the time since the last call off every countdown; the lock is held.
    void advanceCountdowns()
    {
        const auto now = Time::getMillisecondCounter();
        const auto elapsed = (int) (now - lastCountdownUpdate); // unsigned, so right across the counter's wrap
        lastCountdownUpdate = now;

        for (auto& t : timers)
            t.countdownMs -= elapsed;
    }

    uint32 lastCountdownUpdate = Time::getMillisecondCounter();
]=])
kvl_mend_end()

kvl_mend_begin(juce_gui_basics/desktop/juce_Desktop.cpp)
# A pointer at rest lets the poll fall back to its resting rate.
kvl_mend(
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
}
]=]
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
    else if (getTimerInterval() != 100)
        startTimer (100);
}
]=])
kvl_mend_end()

kvl_add_juce_modules(juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_cryptography)
