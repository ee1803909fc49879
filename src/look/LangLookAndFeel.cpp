// The default look of the program and of the language selector. The closed
// selector shows the chosen language's name in that language's font; the open
// list draws each language's name in its own font, with a dark navy bar under
// the entry the pointer is on.
#include "LangLookAndFeel.h"

#include "lang/TxtLoader.h"

namespace
{
const juce::Colour highlightBarColour { 0xFF000040 };
const juce::Colour separatorColour { 0x33000000 };
const juce::Colour separatorShineColour { 0x66FFFFFF };

int findLanguageByName (const juce::String& text)
{
    for (int i = 0; i < numLanguages; ++i)
        if (languageNameTable[i] == text)
            return i;

    return -1;
}

// The framework's fallback font name is process-wide: an entry borrows it for
// its language and gives it back when drawn.
class ScopedFallbackFontName
{
public:
    explicit ScopedFallbackFontName (const juce::String& name)
        : previous (juce::Font::getFallbackFontName())
    {
        juce::Font::setFallbackFontName (name);
    }

    ~ScopedFallbackFontName()   { juce::Font::setFallbackFontName (previous); }

private:
    const juce::String previous;
};
}

void LangLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                         bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour* textColour)
{
    const juce::Graphics::ScopedSaveState savedState (g);
    g.setOrigin (area.getPosition());

    const int width = area.getWidth();
    const int height = area.getHeight();
    const float halfH = (float) height * 0.5f;

    if (isSeparator)
    {
        g.setColour (separatorColour);
        g.drawLine (5.5f, halfH, (float) width - 5.5f, halfH);
        g.setColour (separatorShineColour);
        g.drawLine (5.5f, halfH + 1.0f, (float) width - 5.5f, halfH + 1.0f);
        return;
    }

    const auto entryTextColour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        g.setColour (highlightBarColour);
        g.fillRect (1, 1, width - 2, height - 2);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (entryTextColour);
    }

    if (! isActive)
        g.setOpacity (0.3f);

    const int language = findLanguageByName (text);
    std::unique_ptr<ScopedFallbackFontName> fallback;
    juce::Font font;

    if (language >= 0)
    {
        const auto& family = TxtLoader::getInstance()->getFontName (language);
        fallback = std::make_unique<ScopedFallbackFontName> (family);
        font = juce::Font (family, 17.0f, juce::Font::plain);
    }
    else
    {
        font = getPopupMenuFont();
    }

    const float maxFontHeight = (float) height / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    const int leftBorder = (height * 5) / 4;

    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<float> (2.0f, 1.0f, (float) (leftBorder - 4), (float) (height - 2)),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const float ascent = font.getAscent();
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (2.0f, halfH - ascent * 0.5f,
                                                         (float) (leftBorder - 4), ascent, true));
    }

    g.drawFittedText (text, leftBorder, 0, width - leftBorder - 4, height,
                      juce::Justification::centredLeft, 1, 0.7f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, leftBorder, 0, width - leftBorder - 8, height,
                    juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        const float x = (float) width - (float) height * 0.6f;

        juce::Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }
}

juce::Font LangLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    const float height = juce::jmin (15.0f, (float) box.getHeight() * 0.85f);
    const int language = box.getSelectedId() - 1;

    return juce::Font (TxtLoader::getInstance()->getFontName (language), height, juce::Font::plain);
}

juce::PopupMenu::Options LangLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // JUCE 7 makes the entries as high as the box's text label, two pixels
    // less than the box; the list keeps them as high as the box itself,
    // within 12 to 24 pixels, so a 20-pixel selector opens 20-pixel entries.
    return LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label)
               .withStandardItemHeight (juce::jlimit (12, 24, box.getHeight()));
}
