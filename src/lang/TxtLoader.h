// The process-wide text store: which languages are offered, the current
// language (preset from the system) and its twenty texts.
#pragma once

#include "Catalogue.h"

enum class TableKind { windowsFonts, languageNames, currentTexts };

class TxtLoader
{
public:
    virtual ~TxtLoader() = default;

    static TxtLoader* getInstance();
    static void deleteInstance();

    // The instance if there is one; never creates it (for readers, such as
    // font resolution, that must not start a language detection).
    static TxtLoader* getInstanceWithoutCreating() noexcept;

    void loadTable (TableKind kind);
    void setLanguage (int language);

    const juce::String& getText (int id) const;
    const juce::String& getLanguageName (int language) const;

    // The family a language is drawn in, everywhere it shows (screens,
    // buttons, the language list): the catalogue's, unless the system cannot
    // draw the language's texts and name with it (systemFonts). The system is
    // asked once per language.
    const juce::String& getFontName (int language) const;
    const juce::String& getCurrentFontName() const;

    int detectSystemLanguage();
    static bool localeEnumCallback (const char* localeString);

    int currentLanguage = numLanguages;
    bool installed[numLanguages] {};

private:
    TxtLoader();

    juce::String noText;
    mutable juce::String fontNames[numLanguages];
    mutable bool fontChecked[numLanguages] {};
    juce::String languageNames[numLanguages];
    juce::String texts[numTexts];
};
