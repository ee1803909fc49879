// Base of the program's look-and-feels: the catalogue asks for Windows fonts
// ("Verdana", "SimHei", "Batang", "MS PGothic"); where the system lacks them
// every typeface request is answered with an installed font that draws the
// requested language (see platform/SystemFonts.h).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FontResolvingLookAndFeel : public juce::LookAndFeel_V2
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // juce::LookAndFeel keeps the default sans-serif name to itself; this
    // remembers it so that the "<Sans-Serif>" placeholder resolves as that name.
    void setDefaultSansSerifTypefaceName (const juce::String& name);

private:
    juce::String defaultSansSerifName;
};
