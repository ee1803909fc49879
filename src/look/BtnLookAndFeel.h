// Draws the button face as a flat panel with a raised or sunken bevel.
#pragma once

#include "FontResolvingLookAndFeel.h"

class BtnLookAndFeel : public FontResolvingLookAndFeel
{
public:
    // The button's connected edges decide which sides are flat and how far the face is inset; the
    // mouse-over state has no effect.
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
};

// Draws nothing when either side is no larger than the bevel thickness of 2.5.
void drawBevelledShape (juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                        bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom, bool isButtonDown);
// Appends a closed clockwise outline; cs is the corner radius.
void createOutlinePath (juce::Path& path, float x, float y, float w, float h, float cs,
                        bool curveTopLeft, bool curveTopRight, bool curveBottomLeft, bool curveBottomRight);
// Appends an open path from the bottom left up and across to the top right.
void createTopLeftEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                            bool curveTopLeft, bool curveTopRight, bool curveBottomLeft);
void createBottomRightEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                                bool curveTopRight, bool curveBottomLeft, bool curveBottomRight);
