// The message thread's timers as the builds' copies of JUCE run them: its
// timer thread sleeps until the first timer is due rather than at most
// 100 ms, so a timer started during that sleep must still have its whole
// period counted from its start, not from the thread's last wake, and the
// approximate clock that the thread's wakes kept fresh must stay right.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace
{
struct StampingTimer : juce::Timer
{
    void timerCallback() override
    {
        firedAtMs = juce::Time::getMillisecondCounterHiRes();
        stopTimer();
    }

    double firedAtMs = 0;
};

void pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
}

TEST (MessageThreadTimers, ATimerStartedWhileTheTimerThreadSleepsWaitsItsWholePeriod)
{
    // A far timer lets the timer thread settle into a long sleep; the near
    // ones start at different points of it.
    StampingTimer far;
    far.startTimer (20000);

    for (const int startAfterMs : { 300, 700, 950 })
    {
        pumpUntil ([] { return false; }, startAfterMs);

        StampingTimer near;
        const auto startedMs = juce::Time::getMillisecondCounterHiRes();
        near.startTimer (400);
        pumpUntil ([&] { return near.firedAtMs != 0; }, 10000);

        ASSERT_NE (near.firedAtMs, 0.0) << "started " << startAfterMs << " ms into the sleep, it never fired";
        // A load only makes it later; early is the fault.
        EXPECT_GE (near.firedAtMs - startedMs, 395.0) << "started " << startAfterMs << " ms into the sleep";
    }

    far.stopTimer();
}

TEST (MessageThreadTimers, ARestartedTimerCountsItsNewPeriodFromTheRestart)
{
    StampingTimer far;
    far.startTimer (20000);
    pumpUntil ([] { return false; }, 600);

    StampingTimer restarted;
    restarted.startTimer (5000);
    pumpUntil ([] { return false; }, 500);

    const auto restartedMs = juce::Time::getMillisecondCounterHiRes();
    restarted.startTimer (300);
    pumpUntil ([&] { return restarted.firedAtMs != 0; }, 10000);

    ASSERT_NE (restarted.firedAtMs, 0.0);
    EXPECT_GE (restarted.firedAtMs - restartedMs, 295.0);
    far.stopTimer();
}

TEST (MessageThreadTimers, TheApproximateClockStaysRightWhileTheTimerThreadSleeps)
{
    StampingTimer far;
    far.startTimer (20000);
    pumpUntil ([] { return false; }, 100);

    // Nothing here reads the clock meanwhile: JUCE's counter kept the last
    // value read, so it stood still for as long as the timer thread slept.
    juce::Thread::sleep (1500);
    const auto approximate = juce::Time::getApproximateMillisecondCounter();
    const auto exact = juce::Time::getMillisecondCounter();
    EXPECT_LE (exact - approximate, 50u) << "the approximate clock is " << (exact - approximate) << " ms behind";
    far.stopTimer();
}
