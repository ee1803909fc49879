// The progress bar: dark background, a flat grey gradient bar, white percentage.
#pragma once

#include "FontResolvingLookAndFeel.h"

class ProgressLookAndFeel : public FontResolvingLookAndFeel
{
public:
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                          double progress, const juce::String& textToShow) override;
};
