// The bevelled button face: a flat panel in the button's colour whose edges
// are stroked light on the top and left and dark on the bottom and right when
// raised, swapped when pressed. Connected sides get square corners and almost
// no inset, so buttons can sit edge to edge.
#include "BtnLookAndFeel.h"

namespace
{
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float bevelThickness = 2.5f;

// Quarter circle of radius cs about (cx, cy), clockwise from fromAngle (0
// points up). It either starts the path or is joined by a straight line to
// where the path stood, so no corner needs a separate line to its start.
void addQuarter (juce::Path& path, float cx, float cy, float cs, float fromAngle, bool startsPath = false)
{
    path.addCentredArc (cx, cy, cs, cs, 0.0f, fromAngle, fromAngle + halfPi, startsPath);
}

/** One corner of a shape, at (cornerX, cornerY): the quarter circle inside it
    when curved, else the corner point itself, where the path starts or goes. */
void addCorner (juce::Path& path, bool curved, float cornerX, float cornerY, float cs,
                float towardX, float towardY, float fromAngle, bool startsPath = false)
{
    if (curved)
        addQuarter (path, cornerX + towardX * cs, cornerY + towardY * cs, cs, fromAngle, startsPath);
    else if (startsPath)
        path.startNewSubPath (cornerX, cornerY);
    else
        path.lineTo (cornerX, cornerY);
}
}

void createOutlinePath (juce::Path& path, float x, float y, float w, float h, float cs,
                        bool curveTopLeft, bool curveTopRight, bool curveBottomLeft, bool curveBottomRight)
{
    const float xr = x + w;
    const float yb = y + h;

    addCorner (path, curveTopLeft, x, y, cs, 1.0f, 1.0f, -halfPi, true);
    addCorner (path, curveTopRight, xr, y, cs, -1.0f, 1.0f, 0.0f);
    addCorner (path, curveBottomRight, xr, yb, cs, -1.0f, -1.0f, halfPi);
    addCorner (path, curveBottomLeft, x, yb, cs, 1.0f, -1.0f, pi);
    path.closeSubPath();
}

void createTopLeftEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                            bool curveTopLeft, bool curveTopRight, bool curveBottomLeft)
{
    const float xr = x + w;
    const float yb = y + h;

    addCorner (path, curveBottomLeft, x, yb, cs, 1.0f, -1.0f, pi, true);
    addCorner (path, curveTopLeft, x, y, cs, 1.0f, 1.0f, -halfPi);
    path.lineTo (curveTopRight ? xr - cs : xr, y);
}

void createBottomRightEdgePath (juce::Path& path, float x, float y, float w, float h, float cs,
                                bool curveTopRight, bool curveBottomLeft, bool curveBottomRight)
{
    const float xr = x + w;
    const float yb = y + h;

    addCorner (path, curveTopRight, xr, y, cs, -1.0f, 1.0f, 0.0f, true);
    addCorner (path, curveBottomRight, xr, yb, cs, -1.0f, -1.0f, halfPi);
    path.lineTo (curveBottomLeft ? x + cs : x, yb);
}

void drawBevelledShape (juce::Graphics& g, float x, float y, float w, float h, juce::Colour colour,
                        bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom, bool isButtonDown)
{
    if (w <= bevelThickness || h <= bevelThickness)
        return;

    const float cs = juce::jmin (w * 0.5f, h * 0.5f);
    const bool curveTopLeft = ! (flatOnLeft || flatOnTop);
    const bool curveTopRight = ! (flatOnRight || flatOnTop);
    const bool curveBottomLeft = ! (flatOnLeft || flatOnBottom);
    const bool curveBottomRight = ! (flatOnRight || flatOnBottom);

    juce::Path outline;
    createOutlinePath (outline, x, y, w, h, cs, curveTopLeft, curveTopRight, curveBottomLeft, curveBottomRight);
    g.setColour (colour);
    g.fillPath (outline);

    const juce::PathStrokeType stroke (bevelThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    juce::Path topLeft;
    createTopLeftEdgePath (topLeft, x, y, w, h, cs, curveTopLeft, curveTopRight, curveBottomLeft);
    g.setColour (isButtonDown ? juce::Colours::black : juce::Colours::white);
    g.strokePath (topLeft, stroke);

    juce::Path bottomRight;
    createBottomRightEdgePath (bottomRight, x, y, w, h, cs, curveTopRight, curveBottomLeft, curveBottomRight);
    g.setColour (isButtonDown ? juce::Colours::white : juce::Colours::black);
    g.strokePath (bottomRight, stroke);
}

void BtnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                           bool /*isMouseOverButton*/, bool isButtonDown)
{
    // A connected side sits flush against its neighbour; a free side leaves room for the bevel.
    auto inset = [] (bool connected) { return connected ? 0.1f : 1.25f; };

    const float left = inset (button.isConnectedOnLeft());
    const float right = inset (button.isConnectedOnRight());
    const float top = inset (button.isConnectedOnTop());
    const float bottom = inset (button.isConnectedOnBottom());

    drawBevelledShape (g, left, top,
                       (float) button.getWidth() - left - right,
                       (float) button.getHeight() - top - bottom,
                       backgroundColour,
                       button.isConnectedOnLeft(), button.isConnectedOnRight(),
                       button.isConnectedOnTop(), button.isConnectedOnBottom(),
                       isButtonDown);
}
