// The default look of the program and of the language selector: each language
// name is drawn in its own font, with a dark navy bar under the hovered entry.
#pragma once

#include "FontResolvingLookAndFeel.h"

class LangLookAndFeel : public FontResolvingLookAndFeel
{
public:
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;
};
