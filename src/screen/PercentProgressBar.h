// The framework's progress bar, read by a screen reader the way it is drawn:
// its value as a whole percentage ("42%"), next to the plain fraction that
// the platform's range value carries.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PercentProgressBar : public juce::ProgressBar
{
public:
    explicit PercentProgressBar (double& progressToShow);

    /** "42%" for 0.42, as the bar draws it; empty outside 0 to 1, where it draws none. */
    static juce::String percentText (double value);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    double& shownProgress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PercentProgressBar)
};
