// Fonts that draw every language: each catalogue font name, requested through
// the program's look-and-feel with a language current, must give a typeface
// that has a real glyph (not the missing-glyph shape) for every character the
// program draws in it, plain and bold.
#include <gtest/gtest.h>

#include "lang/TxtLoader.h"
#include "platform/linux/FontResolver.h"
#include "look/FontResolvingLookAndFeel.h"
#include "platform/linux/FontFileTypeface.h"
#include "platform/LocaleServices.h"

namespace
{
const juce::File cjkCollection ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");

class LangFonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        localeServices::overrideForTesting ({ "00000409", "0000040C", "00000407", "00000C0A", "00000410", "00000413",
                                              "00000419", "00000816", "00000804", "00000404", "00000412", "00000411" },
                                            0x0409);
        TxtLoader::deleteInstance();
        txt = TxtLoader::getInstance();
        lookAndFeel.setDefaultSansSerifTypefaceName ("MS PGothic");
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TxtLoader::deleteInstance();
        localeServices::clearOverrideForTesting();
        juce::Typeface::clearTypefaceCache();
    }

    static juce::Typeface::Ptr typefaceOf (const juce::String& name, int style)
    {
        return juce::Font (name, 15.0f, style).getTypefacePtr();
    }

    FontResolvingLookAndFeel lookAndFeel;
    TxtLoader* txt = nullptr;
};

// The characters of text that the typeface would draw with the missing glyph.
juce::String missingCharacters (juce::Typeface& typeface, const juce::String& text)
{
    juce::Path missingGlyph;
    typeface.getOutlineForGlyph (0x10FFFD, missingGlyph);   // a private code point no font maps

    if (missingGlyph.isEmpty())
        return "(the missing-glyph shape is empty, so missing glyphs cannot be told apart)";

    juce::String missing;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();
        juce::Path glyph;
        typeface.getOutlineForGlyph ((int) c, glyph);

        if (glyph == missingGlyph)
            missing << juce::String::toHexString ((int) c) << " ";
    }

    return missing;
}

float strokeThickness (juce::Typeface& typeface, juce::juce_wchar horizontalStroke)
{
    juce::Path glyph;
    typeface.getOutlineForGlyph ((int) horizontalStroke, glyph);
    return glyph.getBounds().getHeight();
}

float stemWidth (juce::Typeface& typeface, juce::juce_wchar verticalStem)
{
    juce::Path glyph;
    typeface.getOutlineForGlyph ((int) verticalStem, glyph);
    return glyph.getBounds().getWidth();
}
}

TEST_F (LangFonts, EveryTextAndLanguageNameHasRealGlyphs)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        txt->setLanguage (language);

        for (int style : { juce::Font::plain, juce::Font::bold })
        {
            SCOPED_TRACE (juce::String ("language ") + juce::String (language) + (style == juce::Font::bold ? " bold" : " plain"));

            auto typeface = typefaceOf (txt->getCurrentFontName(), style);
            ASSERT_NE (typeface, nullptr);

            for (int id = 0; id < numTexts; ++id)
                EXPECT_EQ (missingCharacters (*typeface, txt->getText (id)), "") << "text " << id;

            // The language list draws every name in its own language's font.
            for (int named = 0; named < numLanguages; ++named)
            {
                auto nameFace = typefaceOf (txt->getFontName (named), style);
                ASSERT_NE (nameFace, nullptr);
                EXPECT_EQ (missingCharacters (*nameFace, txt->getLanguageName (named)), "") << "name " << named;
            }
        }
    }
}

TEST_F (LangFonts, SharedFamilyDrawsEachLanguageWithItsOwnFace)
{
    auto& resolver = *FontResolver::getInstance();
    const auto simplified = resolver.locate ("SimHei", "zh-cn", false, false);
    const auto traditional = resolver.locate ("SimHei", "zh-tw", false, false);
    ASSERT_TRUE (simplified && traditional);

    txt->setLanguage (8);
    auto simplifiedFace = typefaceOf ("SimHei", juce::Font::plain);
    EXPECT_EQ (simplifiedFace->getName(), simplified->family);

    txt->setLanguage (9);
    auto traditionalFace = typefaceOf ("SimHei", juce::Font::plain);
    EXPECT_EQ (traditionalFace->getName(), traditional->family);

    // Coming back finds the face loaded before, not a second copy.
    txt->setLanguage (8);
    EXPECT_EQ (typefaceOf ("SimHei", juce::Font::plain), simplifiedFace);

    // With neither Chinese current, the family draws its first language.
    txt->setLanguage (11);
    EXPECT_EQ (typefaceOf ("SimHei", juce::Font::plain), simplifiedFace);
}

TEST_F (LangFonts, PlaceholderAndFallbackResolveLikeTheNamedFamily)
{
    txt->setLanguage (10);
    EXPECT_EQ (juce::Font (15.0f).getTypefacePtr(), typefaceOf ("MS PGothic", juce::Font::plain));

    // The way JUCE finds the fallback typeface for a missing glyph.
    juce::Font::setFallbackFontName (txt->getCurrentFontName());
    const juce::Font fallback (juce::Font::getFallbackFontName(), juce::Font::getFallbackFontStyle(), 10.0f);
    EXPECT_EQ (fallback.getTypefacePtr(), typefaceOf ("Batang", juce::Font::plain));
}

TEST_F (LangFonts, BoldFaceIsBold)
{
    const struct { const char* family; int language; juce::juce_wchar stroke; bool horizontal; } cases[] =
    {
        { "Verdana", 0, 'l', false },
        { "Verdana", 6, 0x0428, false },   // Cyrillic Sha: three stems
        { "SimHei", 8, 0x4E00, true },     // the one-stroke ideograph
        { "MS PGothic", 11, 0x4E00, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.family);
        txt->setLanguage (c.language);
        auto plain = typefaceOf (c.family, juce::Font::plain);
        auto bold = typefaceOf (c.family, juce::Font::bold);
        ASSERT_TRUE (plain != nullptr && bold != nullptr);

        EXPECT_NE (plain, bold);
        EXPECT_TRUE (bold->getStyle().containsIgnoreCase ("Bold")) << bold->getStyle();
        EXPECT_FALSE (plain->getStyle().containsIgnoreCase ("Bold")) << plain->getStyle();

        if (c.horizontal)
            EXPECT_GT (strokeThickness (*bold, c.stroke), strokeThickness (*plain, c.stroke) * 1.2f);
        else
            EXPECT_GT (stemWidth (*bold, c.stroke), stemWidth (*plain, c.stroke) * 1.05f);
    }
}

TEST_F (LangFonts, EastAsianTextIsAsLargeAsInTheWindowsFonts)
{
    // Those fonts are one em from ascent to descent, so an ideograph (one em
    // wide) is as wide as the font is high.
    const auto ideograph = juce::String::charToString (0x4E2D);

    for (int language : { 8, 9, 10, 11 })
    {
        txt->setLanguage (language);

        for (int style : { juce::Font::plain, juce::Font::bold })
        {
            const juce::Font font (txt->getCurrentFontName(), 15.0f, style);
            EXPECT_NEAR (font.getStringWidthFloat (ideograph), 15.0f, 0.2f) << "language " << language << " style " << style;
        }
    }
}

TEST (LangFontFile, FaceOfACollectionIsReadByIndex)
{
    if (! cjkCollection.existsAsFile())
        GTEST_SKIP() << "fonts-noto-cjk is not installed";

    const auto located = FontResolver::getInstance()->locate ("SimHei", "zh-tw", false, false);
    ASSERT_TRUE (located.has_value());
    ASSERT_GT (located->index, 0);

    const auto typeface = FontFileTypeface::open (located->file, located->index, true);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), located->family);

    // The family is the one of the face at that index, not of the collection's first face.
    const auto firstFace = FontFileTypeface::open (located->file, 0, true);
    ASSERT_NE (firstFace, nullptr);
    EXPECT_NE (firstFace->getName(), typeface->getName());

    juce::Path ideograph;
    typeface->getOutlineForGlyph (0x4E2D, ideograph);
    EXPECT_FALSE (ideograph.isEmpty());

    EXPECT_EQ (FontFileTypeface::open (cjkCollection, 1000, true), nullptr);
    EXPECT_EQ (FontFileTypeface::open (cjkCollection, -1, true), nullptr);

    // A cut-off collection names tables that are not there.
    const auto truncated = juce::File::createTempFile ("ttc");
    juce::MemoryBlock head;
    ASSERT_TRUE (cjkCollection.loadFileAsData (head));
    truncated.replaceWithData (head.getData(), 4096);
    EXPECT_EQ (FontFileTypeface::open (truncated, 2, true), nullptr);
    truncated.deleteFile();

    EXPECT_EQ (FontFileTypeface::open (juce::File ("/nonexistent/font.ttc"), 0, true), nullptr);
}
