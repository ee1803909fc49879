// See PercentProgressBar.h.
#include "PercentProgressBar.h"

namespace
{
// A read-only value with both faces: the fraction in its range for the
// platform's range value, the drawn percentage as its text.
class PercentValue : public juce::AccessibilityValueInterface
{
public:
    // Keeps a reference, not a copy, so each query from a screen reader gets the bar's present
    // value; the double must outlive this object.
    explicit PercentValue (const double& progressToRead) : progress (progressToRead) {}

    bool isReadOnly() const override                       { return true; }
    double getCurrentValue() const override                { return progress; }
    juce::String getCurrentValueAsString() const override  { return PercentProgressBar::percentText (progress); }
    void setValue (double) override                        {}
    void setValueAsString (const juce::String&) override   {}
    AccessibleValueRange getRange() const override         { return { { 0.0, 1.0 }, 0.01 }; }

private:
    const double& progress;
};
}

// The base class keeps its own reference private, so a second one to the same double is held for
// the accessibility handler.
PercentProgressBar::PercentProgressBar (double& progressToShow)
    : juce::ProgressBar (progressToShow),
      shownProgress (progressToShow)
{
}

juce::String PercentProgressBar::percentText (double value)
{
    // juce::ProgressBar takes a value outside 0 to 1 as progress of unknown extent and draws no
    // percentage; both ends count as inside, giving "0%" and "100%".
    if (value < 0.0 || value > 1.0)
        return {};

    // Rounds to the nearest whole percent, so 0.996 already reads "100%".
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

std::unique_ptr<juce::AccessibilityHandler> PercentProgressBar::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar,
                                                         juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces {
                                                             std::make_unique<PercentValue> (shownProgress) });
}
