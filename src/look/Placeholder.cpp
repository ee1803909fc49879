// PLACEHOLDER (look and screens): removed when the buttons, looks and screen states land.
#include "screen/MainComponent.h"
// Stub bodies that let the buttons, looks and main screen link. The paint and refresh methods draw
// nothing, while the language look hands its menu items and combo box font to JUCE's V2 look. The
// button's destructor clears its look pointer, since JUCE components don't own their look.
AlineButton::AlineButton (const juce::String& name) : juce::Button (name) {}
AlineButton::~AlineButton() { setLookAndFeel (nullptr); }
bool AlineButton::keyPressed (const juce::KeyPress&) { return false; }
void AlineButton::paintButton (juce::Graphics&, bool, bool) {}
void BtnLookAndFeel::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) {}
void LangLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& a, bool s, bool ac, bool h, bool t, bool sub, const juce::String& x, const juce::String& k, const juce::Drawable* i, const juce::Colour* c)
{ LookAndFeel_V2::drawPopupMenuItem (g, a, s, ac, h, t, sub, x, k, i, c); }
// The qualified name calls the V2 version directly, without virtual dispatch, so this override
// can't call itself again.
juce::Font LangLookAndFeel::getComboBoxFont (juce::ComboBox& b) { return LookAndFeel_V2::getComboBoxFont (b); }
void ProgressLookAndFeel::drawProgressBar (juce::Graphics&, juce::ProgressBar&, int, int, double, const juce::String&) {}
void MainComponent::refreshScreen() {}
