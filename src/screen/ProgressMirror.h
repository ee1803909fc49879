// Hands the worker's progress to the progress bar. juce::ProgressBar reads a
// plain double from its own timer on the message thread; the worker writes an
// atomic, and a timer on the message thread copies it into that double while
// the bar is shown (and only then, so that an idle screen costs nothing).
#pragma once

#include <juce_events/juce_events.h>
#include <atomic>

class ProgressMirror : private juce::Timer
{
public:
    explicit ProgressMirror (const std::atomic<double>& sourceToFollow)
        : source (sourceToFollow)
    {
    }

    ~ProgressMirror() override   { stopTimer(); }

    /** The copy the progress bar reads; touch it on the message thread only. */
    double& value() noexcept     { return shown; }

    /** Takes the latest value now (the refresh does, so a screen is never behind). */
    void update() noexcept       { shown = source.load(); }

    /** Follows the source while the bar is shown. */
    void setFollowing (bool shouldFollow)
    {
        update();

        if (! shouldFollow)
            stopTimer();
        else if (! isTimerRunning())
            startTimerHz (30);
    }

private:
    void timerCallback() override   { update(); }

    const std::atomic<double>& source;
    double shown = 0.0;
};
