#include "SystemFonts.h"
#include "FontResolver.h"

namespace
{
// fontconfig's names for the catalogue's languages, by language index.
const char* const fontconfigLanguages[] =
{
    "en", "fr", "de", "es", "it", "nl", "ru", "pt", "zh-cn", "zh-tw", "ko", "ja"
};
}

juce::String systemFonts::familyForLanguage (const juce::String& catalogueFamily, int, const juce::String&)
{
    // resolve() finds a covering font for the catalogue's name itself.
    return catalogueFamily;
}

juce::Typeface::Ptr systemFonts::resolve (const juce::String& family, int language, bool bold, bool italic)
{
    constexpr int languages = (int) (sizeof (fontconfigLanguages) / sizeof (fontconfigLanguages[0]));

    if (auto* resolver = FontResolver::getInstance())
        return resolver->resolve (family, fontconfigLanguages[juce::jlimit (0, languages - 1, language)], bold, italic);

    return nullptr;
}
