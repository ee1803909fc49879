// The language selector's keyboard handling; see LanguageBox.h.
#include "LanguageBox.h"

LanguageBox::LanguageBox (const juce::String& boxName)
    : juce::ComboBox (boxName)
{
}

bool LanguageBox::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool plain = ! modifiers.isCtrlDown() && ! modifiers.isAltDown() && ! modifiers.isCommandDown();

    if (plain && key.getKeyCode() == juce::KeyPress::homeKey)
    {
        if (getNumItems() > 0)
            setSelectedItemIndex (0);
        return true;
    }

    if (plain && key.getKeyCode() == juce::KeyPress::endKey)
    {
        if (getNumItems() > 0)
            setSelectedItemIndex (getNumItems() - 1);
        return true;
    }

    const auto typed = key.getTextCharacter();

    if (plain && typed > ' ' && selectNextStartingWith (typed))
        return true;

    return juce::ComboBox::keyPressed (key);
}

bool LanguageBox::selectNextStartingWith (juce::juce_wchar typed)
{
    const int count = getNumItems();
    const auto wanted = juce::CharacterFunctions::toLowerCase (typed);

    // Search from the entry after the selected one and wrap, so that typing
    // the same letter again steps through every name that starts with it.
    for (int step = 1; step <= count; ++step)
    {
        const int index = (getSelectedItemIndex() + step) % count;

        if (juce::CharacterFunctions::toLowerCase (getItemText (index)[0]) == wanted)
        {
            if (index != getSelectedItemIndex())
                setSelectedItemIndex (index);
            return true;
        }
    }

    return false;
}
