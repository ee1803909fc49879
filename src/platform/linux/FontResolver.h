// Finds the installed font that draws a requested family in a given language
// and loads it as a JUCE typeface. The program asks for Windows fonts
// ("Verdana", "SimHei", "Batang", "MS PGothic"); fontconfig substitutes an
// installed font that covers the language, metric-compatible where the system
// knows one. Each face is loaded once and shared by every request it answers.
// The Windows fonts of Chinese, Korean and Japanese are one em high from
// ascent to descent, and JUCE sizes text by that height; the faces that stand
// in for them are loaded with their typographic (em box) line height, so that
// their text is drawn as large as the Windows fonts would draw it.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <mutex>
#include <optional>

class FontResolver : private juce::DeletedAtShutdown
{
public:
    struct Face
    {
        juce::File file;
        int index = 0;          // face within a collection file
        juce::String family, style;
        int weight = 0;         // fontconfig weight (80 regular, 200 bold)
        bool emBoxLineHeight = false;
    };

    ~FontResolver() override;

    // language is a fontconfig language tag ("en", "zh-tw", "ja").
    std::optional<Face> locate (const juce::String& family, const juce::String& language, bool bold, bool italic);

    // The typeface of a located face; loaded on first use, then shared.
    juce::Typeface::Ptr getTypeface (const Face& face);

    // locate and getTypeface in one; null when nothing suitable is installed.
    juce::Typeface::Ptr resolve (const juce::String& family, const juce::String& language, bool bold, bool italic);

    JUCE_DECLARE_SINGLETON (FontResolver, true)

private:
    FontResolver() = default;

    std::optional<Face> locateUnlocked (const juce::String& family, const juce::String& language, bool bold, bool italic);
    juce::Typeface::Ptr getTypefaceUnlocked (const Face& face);

    std::recursive_mutex lock;
    std::map<juce::String, std::optional<Face>> located;
    std::map<juce::String, juce::Typeface::Ptr> loaded;

    JUCE_DECLARE_NON_COPYABLE (FontResolver)
};
