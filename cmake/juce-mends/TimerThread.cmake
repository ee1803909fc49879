# JUCE's timer thread (juce_Timer.cpp): how long it sleeps, when a new timer
# wakes it, and how the message thread hands a tick back to it. Included by
# cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake.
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
# the first timer is due rather than at most 100 ms (the approximate
# counter it kept fresh reads the clock: ApproximateClock.cmake).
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
            // Until the first timer is due: a timer that starts first wakes it.
            wait (jlimit (1, noTimerWaitMs, timeUntilFirstTimer));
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
        return timers.empty() ? noTimerWaitMs : timers.front().countdownMs;
    }

    // An hour: a bound only, so that no wait runs near the counter's wrap.
    static constexpr int noTimerWaitMs = 3600 * 1000;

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
