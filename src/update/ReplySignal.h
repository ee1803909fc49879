// The wake-up that hands a reply from the message thread to the waiting
// worker: an auto-reset event, like juce::WaitableEvent, but one that wakes
// the waiter after letting go of its lock. juce::WaitableEvent notifies while
// holding it, so on a busy machine the woken worker often finds the lock
// still taken and sleeps a second time, once per exchange.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ReplySignal
{
public:
    /** Wakes a waiter, or the next one to wait. */
    void signal()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            triggered = true;
        }
        // The waiters live in the same object as this signal, which outlives them.
        condition.notify_all();
    }

    /** Forgets a signal that no one has waited for yet. */
    void reset()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        triggered = false;
    }

    /** Waits for a signal and takes it; a negative time waits for ever.
        False when the time ran out first. */
    bool wait (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        const auto isTriggered = [this] { return triggered; };

        if (timeoutMs < 0)
            condition.wait (lock, isTriggered);
        else if (! condition.wait_for (lock, std::chrono::milliseconds (timeoutMs), isTriggered))
            return false;

        triggered = false;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool triggered = false;
};
