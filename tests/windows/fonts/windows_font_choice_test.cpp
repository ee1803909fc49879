// Which font each language is drawn in, on the real GDI of a Windows that has
// only the base fonts of a Windows set up in a Western language (run in the
// stock-fonts Wine prefix): where the catalogue's face is missing or lacks the
// language's glyphs, the first base font that has them all stands in.
#include <gtest/gtest.h>

#include "lang/TxtLoader.h"
#include "platform/SystemFonts.h"

TEST (WindowsFontChoice, EachLanguageGetsAFaceThatDrawsAllItsTexts)
{
    const char* const expected[numLanguages] = {
        "Verdana", "Verdana", "Verdana", "Verdana", "Verdana", "Verdana", "Verdana", "Verdana",
        "Microsoft YaHei",     // SimHei is missing
        "Microsoft JhengHei",  // SimHei is missing
        "Malgun Gothic",       // Batang is missing
        "MS PGothic"
    };

    auto* txt = TxtLoader::getInstance();

    for (int language = 0; language < numLanguages; ++language)
        EXPECT_EQ (txt->getFontName (language), expected[language]) << languageNameTable[language];

    txt->setLanguage (10);
    EXPECT_EQ (txt->getCurrentFontName(), "Malgun Gothic");
    TxtLoader::deleteInstance();
}

TEST (WindowsFontChoice, OnlyAFaceTheSystemHasUnderThatNameAndThatHasEveryGlyphIsTaken)
{
    const struct { const char* family; int language; const char* text; const char* chosen; } cases[] = {
        // GDI would draw a missing face with a substitute that has these glyphs.
        { "KVL Missing Face", 0, "Language Selections", "Tahoma" },
        // A present face without the glyphs, and no base font for the language in this system.
        { "Verdana", 11, u8"言語選択", "Verdana" },
        // A present face with every glyph stays, whatever the language.
        { "Malgun Gothic", 0, "OK", "Malgun Gothic" },
        // Line feeds and tabs are laid out, not drawn.
        { "Verdana", 0, "Error ID:\t0x0E36\n", "Verdana" },
    };

    for (auto& c : cases)
        EXPECT_EQ (systemFonts::familyForLanguage (c.family, c.language, juce::String::fromUTF8 (c.text)), c.chosen)
            << c.family << " for " << c.text;
}
