// The program's push button: bevelled face, own label font, a grey focus
// rectangle, and Return that shows the press while held and clicks on release.
#pragma once

#include "BtnLookAndFeel.h"
#include <memory>

class AlineButton : public juce::Button
{
public:
    explicit AlineButton (const juce::String& name);
    ~AlineButton() override;

    void setFontName (const juce::String& name)   { fontName = name; }
    void setFontStyle (int styleFlags)            { fontStyle = styleFlags; }
    const juce::String& getFontName() const       { return fontName; }
    int getFontStyle() const                      { return fontStyle; }

    bool keyPressed (const juce::KeyPress& key) override;
    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

private:
    std::unique_ptr<BtnLookAndFeel> ownLookAndFeel;
    juce::Justification justification { juce::Justification::centred };
    juce::String fontName { juce::Font::getDefaultSansSerifFontName() };
    int fontStyle = 0;
    bool returnKeyDown = false;
};
