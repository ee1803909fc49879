// A component that draws nothing and lets every click through to the
// component below it. It stands in the accessibility tree for something its
// parent paints itself (the screen's message, the warning image), so that a
// screen reader finds it with a role, a place and a title.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AccessibleStandIn : public juce::Component
{
public:
    explicit AccessibleStandIn (juce::AccessibilityRole role);

    /** Sets the title a screen reader reads and tells the listening clients
        when it changed. Answers whether it changed. */
    bool setSpokenText (const juce::String& text);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const juce::AccessibilityRole role;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibleStandIn)
};
