// What a screen reader finds on each screen. The message and the warning
// image are painted by the main component, so two stand-ins carry them into
// the accessibility tree: the message as text, the image with a text
// alternative. The widgets speak for themselves (buttons their labels, the
// selector its language, the progress bar its value); here they get the
// words around them. A new message is announced when the screen changes.
#include "MainComponent.h"

#include "lang/FormatText.h"
#include "lang/TxtLoader.h"

std::unique_ptr<juce::AccessibilityHandler> MainComponent::createAccessibilityHandler()
{
    // Nothing of its own to say: its stand-ins and widgets sit directly under the window.
    return createIgnoredAccessibilityHandler (*this);
}

void MainComponent::describeScreen (const juce::String& spokenMessage, int status)
{
    auto* txt = TxtLoader::getInstance();
    auto text = [txt] (TxtId id) -> const juce::String& { return txt->getText (id); };

    if (auto* window = getParentComponent())
    {
        // The title a screen reader reads for the window, which is its name on screen.
        if (window->getTitle() != window->getName())
        {
            window->setTitle (window->getName());

            if (auto* handler = window->getAccessibilityHandler())
                handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        }
    }

    warningElement.setBounds (20, 15, 64, 64);
    warningElement.setSpokenText (text (txtErrorOccurred));
    warningElement.setVisible (isError (status));

    const auto textArea = messageGlyphs.getBoundingBox (0, -1, true).getSmallestIntegerContainer();
    messageElement.setBounds (textArea.getIntersection (getLocalBounds()));
    const bool messageChanged = messageElement.setSpokenText (spokenMessage);
    messageElement.setVisible (spokenMessage.isNotEmpty());

    languageBox->setDescription (text (txtLanguageTitle));
    progressBar->setTitle (formatText (text (txtUpdating), text (txtModelName)));

    // Before the window shows, a screen reader reads the window as it opens.
    if (messageChanged && spokenMessage.isNotEmpty() && isShowing())
        announce (spokenMessage, isError (status) ? juce::AccessibilityHandler::AnnouncementPriority::high
                                                  : juce::AccessibilityHandler::AnnouncementPriority::medium);
}

void MainComponent::announce (const juce::String& spoken, juce::AccessibilityHandler::AnnouncementPriority urgency)
{
    lastAnnouncement = spoken;
    ++announcementCount;

    // Which widgets are shown changes with the screen.
    if (auto* handler = getTopLevelComponent()->getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::structureChanged);

    juce::AccessibilityHandler::postAnnouncement (spoken, urgency);
}
