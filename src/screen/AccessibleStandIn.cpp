// See AccessibleStandIn.h.
#include "AccessibleStandIn.h"

AccessibleStandIn::AccessibleStandIn (juce::AccessibilityRole roleToReport)
    : role (roleToReport)
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

bool AccessibleStandIn::setSpokenText (const juce::String& text)
{
    if (getTitle() == text)
        return false;

    setTitle (text);

    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);

    return true;
}

std::unique_ptr<juce::AccessibilityHandler> AccessibleStandIn::createAccessibilityHandler()
{
    // Read only: nothing to press. The default state (reachable by the screen
    // reader's own cursor, never by the keyboard) is what a label has.
    return std::make_unique<juce::AccessibilityHandler> (*this, role);
}
