// The process-wide text store. It is created on first use, presets the
// language from the system's user language (offering only languages with an
// installed system locale) and serves the current language's texts, and each
// language's own name and font.
#include "TxtLoader.h"

#include "platform/LocaleServices.h"
#include "platform/SystemFonts.h"

#include <juce_graphics/juce_graphics.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
std::unique_ptr<TxtLoader> instance;

bool isLanguage (int language) noexcept
{
    return language >= 0 && language < numLanguages;
}

int primaryLanguage (int langId) noexcept
{
    return langId & 0xFF;
}

// One font family can serve several languages ("SimHei" draws both Chinese
// columns) with a different face for each, so typefaces that were resolved
// for the previous language must be looked up again.
void forgetTypefacesOfPreviousLanguage()
{
    juce::Typeface::clearTypefaceCache();
}
}

TxtLoader::TxtLoader()
{
    loadTable (TableKind::windowsFonts);
    loadTable (TableKind::languageNames);
}

TxtLoader* TxtLoader::getInstance()
{
    if (instance == nullptr)
    {
        instance.reset (new TxtLoader());

        // Published before detection: the locale callback marks the languages on it.
        instance->currentLanguage = instance->detectSystemLanguage();
        instance->loadTable (TableKind::currentTexts);
        forgetTypefacesOfPreviousLanguage();
    }

    return instance.get();
}

TxtLoader* TxtLoader::getInstanceWithoutCreating() noexcept
{
    return instance.get();
}

void TxtLoader::deleteInstance()
{
    instance.reset();
}

void TxtLoader::loadTable (TableKind kind)
{
    switch (kind)
    {
        case TableKind::windowsFonts:
            for (int language = 0; language < numLanguages; ++language)
            {
                fontNames[language] = windowsFontTable[language];
                fontChecked[language] = false;
            }
            break;

        case TableKind::languageNames:
            for (int language = 0; language < numLanguages; ++language)
                languageNames[language] = languageNameTable[language];
            break;

        case TableKind::currentTexts:
            if (isLanguage (currentLanguage))
                for (int id = 0; id < numTexts; ++id)
                    texts[id] = textTables[id][currentLanguage];
            break;
    }
}

void TxtLoader::setLanguage (int language)
{
    if (! isLanguage (language))
        return;

    const bool changed = language != currentLanguage;
    currentLanguage = language;
    loadTable (TableKind::currentTexts);

    if (changed)
        forgetTypefacesOfPreviousLanguage();
}

const juce::String& TxtLoader::getText (int id) const
{
    return (id >= 0 && id < numTexts) ? texts[id] : noText;
}

const juce::String& TxtLoader::getLanguageName (int language) const
{
    return isLanguage (language) ? languageNames[language] : noText;
}

const juce::String& TxtLoader::getFontName (int language) const
{
    if (! isLanguage (language))
        return noText;

    if (! fontChecked[language])
    {
        // Everything the language shows: its own name in the list, and its texts.
        juce::String shown (languageNameTable[language]);

        for (int id = 0; id < numTexts; ++id)
            shown << textTables[id][language];

        fontNames[language] = systemFonts::familyForLanguage (fontNames[language], language, shown);
        fontChecked[language] = true;
    }

    return fontNames[language];
}

const juce::String& TxtLoader::getCurrentFontName() const
{
    return getFontName (currentLanguage);
}

int TxtLoader::detectSystemLanguage()
{
    installed[0] = true;

    for (int language = 1; language < numLanguages; ++language)
        installed[language] = false;

    winEnumSystemLocales (&TxtLoader::localeEnumCallback, lcidInstalled);

    const int langId = winGetUserDefaultLangId();
    const int primary = primaryLanguage (langId);

    if (primary != 0x04)
    {
        for (int language = 0; language < numLanguages; ++language)
            if (primaryLanguage (languageIds[language]) == primary)
                return installed[language] ? language : 0;

        return 0;
    }

    constexpr int simplifiedChinese = 8;
    constexpr int traditionalChinese = 9;

    if (langId == 0x0804)
        return installed[simplifiedChinese] ? simplifiedChinese : 0;

    // Singapore (0x1004) goes with the Traditional column, as the system it mirrors does.
    if (langId == 0x0404 || langId == 0x0C04 || langId == 0x1404 || langId == 0x1004 || langId == 0x7C04)
        return installed[traditionalChinese] ? traditionalChinese : 0;

    return 0;
}

bool TxtLoader::localeEnumCallback (const char* localeString)
{
    if (localeString == nullptr)
        return false;

    auto* store = instance.get();

    if (store == nullptr)
        return false;

    const auto length = std::strlen (localeString);

    if (length < 2)
        return true;

    const char* lastTwo = localeString + length - 2;

    // English is always offered, so only the other columns are examined.
    for (int language = 1; language < numLanguages; ++language)
    {
        char digits[3];
        std::snprintf (digits, sizeof (digits), "%02x", primaryLanguage (languageIds[language]));

        if (std::tolower ((unsigned char) lastTwo[0]) == digits[0]
            && std::tolower ((unsigned char) lastTwo[1]) == digits[1])
            store->installed[language] = true;
    }

    return true;
}
