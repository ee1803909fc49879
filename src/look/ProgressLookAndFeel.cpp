// The progress bar: dark background, a flat grey gradient bar inset by two
// pixels, and the percentage in white over it.
#include "ProgressLookAndFeel.h"

// Paints in layers, each over the last: background across the whole component, then the gradient
// bar cut to the progress, then the text centred on the full width, not on the filled part.
void ProgressLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    g.fillAll (bar.findColour (juce::ProgressBar::backgroundColourId, false));

    // Both x values are 2, so the shade changes only from top to bottom.
    juce::ColourGradient gradient (juce::Colour (0xFFA7A7A7), 2.0f, 2.0f,
                                   juce::Colour (0xFF6C6C6C), 2.0f, (float) (height - 4), false);
    gradient.addColour (0.0, juce::Colour (0xFFA7A7A7));
    gradient.addColour (0.5, juce::Colour (0xFF646464));
    gradient.addColour (1.0, juce::Colour (0xFF6C6C6C));
    g.setGradientFill (gradient);

    const double innerWidth = width - 4.0;
    // Width 200 leaves 196 inside, so progress 0.25 gives 49 pixels; 1.5 stops at 196 and a
    // negative value gives 0. The inner jmax keeps the upper limit from falling below zero when
    // the width is under 4.
    const double barWidth = juce::jlimit (0.0, juce::jmax (0.0, innerWidth), progress * innerWidth);
    g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, (float) barWidth, (float) (height - 4)));

    if (textToShow.isNotEmpty())
    {
        g.setColour (juce::Colours::white);
        g.setFont ((float) height * 0.8f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}
