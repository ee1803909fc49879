// Every typeface the program draws with comes through here: JUCE asks the
// default look-and-feel for each one. A family is resolved for the language
// that uses it: the current language when it does ("SimHei" draws Simplified
// or Traditional Chinese as the user chose), else the first language of the
// catalogue that does; any other family is resolved for the current language.
#include "FontResolvingLookAndFeel.h"

#include "platform/SystemFonts.h"
#include "lang/TxtLoader.h"

namespace
{
int currentLanguage()
{
    const auto* txt = TxtLoader::getInstanceWithoutCreating();

    if (txt != nullptr && txt->currentLanguage >= 0 && txt->currentLanguage < numLanguages)
        return txt->currentLanguage;

    return -1;
}

int languageForFamily (const juce::String& family)
{
    const int current = currentLanguage();
    int firstUser = -1;

    for (int language = 0; language < numLanguages; ++language)
    {
        if (! windowsFontTable[language].equalsIgnoreCase (family))
            continue;

        if (language == current)
            return language;

        if (firstUser < 0)
            firstUser = language;
    }

    if (firstUser >= 0)
        return firstUser;

    return current >= 0 ? current : 0;
}
}

void FontResolvingLookAndFeel::setDefaultSansSerifTypefaceName (const juce::String& name)
{
    defaultSansSerifName = name;
    LookAndFeel_V2::setDefaultSansSerifTypefaceName (name);
}

juce::Typeface::Ptr FontResolvingLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto family = font.getTypefaceName();

    if (family.isEmpty() || family == juce::Font::getDefaultSansSerifFontName())
        family = defaultSansSerifName.isNotEmpty() ? defaultSansSerifName : juce::String ("sans-serif");
    else if (family == juce::Font::getDefaultSerifFontName())
        family = "serif";
    else if (family == juce::Font::getDefaultMonospacedFontName())
        family = "monospace";

    if (auto typeface = systemFonts::resolve (family, languageForFamily (family), font.isBold(), font.isItalic()))
        return typeface;

    return LookAndFeel_V2::getTypefaceForFont (font);
}
