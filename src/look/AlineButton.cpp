// The program's push button; see AlineButton.h.
#include "AlineButton.h"

namespace
{
const juce::Colour labelColour { 0xFF101010 };
const juce::Colour focusColour { 0xFF808080 };
}

AlineButton::AlineButton (const juce::String& name)
    : juce::Button (name),
      ownLookAndFeel (std::make_unique<BtnLookAndFeel>())
{
    setLookAndFeel (ownLookAndFeel.get());
    setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonOnColourId, juce::Colours::white);
    setConnectedEdges (ConnectedOnLeft | ConnectedOnRight | ConnectedOnTop | ConnectedOnBottom);
}

AlineButton::~AlineButton()
{
    // The look-and-feel goes before the button that still points at it.
    setLookAndFeel (nullptr);
}

bool AlineButton::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::returnKey
        && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown() && ! modifiers.isAltDown())
    {
        // The click follows when Return is released (see paintButton), so the
        // press shows for as long as the key is held.
        returnKeyDown = true;
        repaint();
        return true;
    }

    return false;
}

void AlineButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    if (returnKeyDown)
        isButtonDown = true;

    const int w = getWidth();
    const int h = getHeight();

    const auto faceColourId = getToggleState() ? juce::TextButton::buttonOnColourId
                                               : juce::TextButton::buttonColourId;
    getLookAndFeel().drawButtonBackground (g, *this, findColour (faceColourId, false),
                                           isMouseOverButton, isButtonDown);

    g.setFont (juce::Font (fontName, juce::jmin ((float) h * 0.8f, 13.0f), fontStyle));
    g.setColour (labelColour);

    // A button too small for the label area draws no label.
    const int offset = isButtonDown ? 5 : 4;
    g.drawFittedText (getButtonText(), offset, offset, juce::jmax (0, w - 8), juce::jmax (0, h - 8),
                      justification, 1, 0.7f);

    if (hasKeyboardFocus (true))
    {
        g.setColour (focusColour);
        g.drawRect (juce::Rectangle<float> ((float) w * 0.05f, (float) h * 0.15f,
                                            (float) w * 0.9f, (float) h * 0.7f), 0.5f);
    }

    // While Return is held the button keeps polling the key through its own
    // repaints; the first paint after the release sends the one click.
    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey))
    {
        repaint();
    }
    else if (returnKeyDown)
    {
        returnKeyDown = false;
        triggerClick();
    }
}
