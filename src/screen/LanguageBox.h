// The language selector: a combo box that a keyboard user can work like any
// native one. It takes keyboard focus (Tab reaches it), the arrow keys step
// through the languages, Home and End jump to the first and last, and typing
// a letter selects the next language whose name starts with it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LanguageBox : public juce::ComboBox
{
public:
    explicit LanguageBox (const juce::String& boxName);

    bool keyPressed (const juce::KeyPress& key) override;

private:
    bool selectNextStartingWith (juce::juce_wchar typed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanguageBox)
};
