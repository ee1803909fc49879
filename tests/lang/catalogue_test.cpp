// Facts of the message catalogue that a slip in the tables would break: the
// order of the lists, characters that look like others, and the texts'
// placeholders and punctuation.
#include <gtest/gtest.h>

#include "lang/Catalogue.h"

namespace
{
// Marks the bytes as UTF-8 explicitly, because juce::String's plain const char* constructor is
// meant for ASCII and would not decode the East Asian literals.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The search restarts one character after the last match until indexOf gives -1: in "a%b%" the
// matches at 1 and 3 make a count of 2.
int countOf (const juce::String& text, const char* what)
{
    int count = 0;

    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++count;

    return count;
}

constexpr int korean = 10;
constexpr int portuguese = 7;
constexpr int russian = 6;
constexpr int dutch = 5;
}

TEST (LangCatalogue, ListsAreInTextIdAndLanguageOrder)
{
    // textTables is indexed by text first and language second; column 2 is German and 11 Japanese.
    // Samples from different rows and columns reveal a shifted list.
    EXPECT_EQ (textTables[txtCancel][2], "Abbrechen");
    EXPECT_EQ (textTables[txtClose][11], utf8 (u8"終了"));
    EXPECT_EQ (textTables[txtProgramTitle][11], utf8 (u8"アップデートプログラム"));
    EXPECT_EQ (textTables[txtUpdateFailed][0], "It was not possible to update the program.");
    EXPECT_EQ (languageNameTable[9], utf8 (u8"繁體中文"));
    EXPECT_EQ (windowsFontTable[10], "Batang");
    // 0x0816 is Portuguese of Portugal, not Brazil's 0x0416; 0x040A is Spanish in the traditional
    // sort, not the modern 0x0C0A.
    EXPECT_EQ (languageIds[portuguese], 0x0816);
    EXPECT_EQ (languageIds[3], 0x040A);
}

TEST (LangCatalogue, FixedTextsAndEveryOtherTextPresent)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);
        EXPECT_TRUE (textTables[txtBlank][language].isEmpty());
        EXPECT_EQ (textTables[txtFamilyName][language], "KVL");
        EXPECT_EQ (textTables[txtModelName][language], "KVL-330");
        EXPECT_TRUE (languageNameTable[language].isNotEmpty());

        // Relies on the ids from txtProgramTitle up to numTexts being consecutive; an id placed
        // before txtProgramTitle is not covered by this loop.
        for (int id = txtProgramTitle; id < numTexts; ++id)
            EXPECT_TRUE (textTables[id][language].isNotEmpty()) << "text " << id;
    }
}

TEST (LangCatalogue, RussianOkIsCyrillic)
{
    EXPECT_NE (textTables[txtOk][russian], "OK");
    // U+041E and U+041A look like Latin O and K, so only the code points tell them apart.
    EXPECT_EQ (textTables[txtOk][russian], juce::String::charToString (0x041E) + juce::String::charToString (0x041A));
}

TEST (LangCatalogue, PlaceholdersAsTheFormatterExpects)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        SCOPED_TRACE (language);

        for (auto id : { txtCurrentVersion, txtUpdateVersion })
        {
            EXPECT_EQ (countOf (textTables[id][language], "%02s"), 1);
            // "%02s" holds one of the two percent signs, so exactly one more must stand elsewhere
            // in the text.
            EXPECT_EQ (countOf (textTables[id][language], "%"), 2);
        }

        for (auto id : { txtNotConnected, txtUpdateDescription, txtUpdating, txtUpdateComplete })
        {
            // The Portuguese and Korean texts carry no placeholder here, and adding one would fail
            // just as a lost one does elsewhere.
            const bool hasNone = id == txtUpdateComplete && (language == portuguese || language == korean);
            EXPECT_EQ (countOf (textTables[id][language], "%"), hasNone ? 0 : 1) << "text " << id;
        }
    }

    // The counts above cannot see spacing around a placeholder, so these two spellings are pinned
    // literally.
    EXPECT_TRUE (textTables[txtUpdating][dutch].contains ("%swordt"));
    EXPECT_TRUE (textTables[txtUpdating][portuguese].contains ("seu% s."));
}

TEST (LangCatalogue, EastAsianPunctuation)
{
    const juce::juce_wchar ideographicFullStop = 0x3002;
    const juce::juce_wchar fullWidthComma = 0xFF0C;

    for (int id : { 9, 10, 11, 12, 15, 16, 17, 18, 19 })
    {
        SCOPED_TRACE (id);

        // Both Chinese columns and Japanese end in U+3002, while Korean uses the ASCII full stop.
        // An empty text fails too, as its last character is 0.
        for (int language : { 8, 9, 11 })
            EXPECT_EQ (textTables[id][language].getLastCharacter(), ideographicFullStop) << "language " << language;

        EXPECT_EQ (textTables[id][korean].getLastCharacter(), '.');
    }

    EXPECT_TRUE (textTables[txtPleaseWait][8].containsChar (fullWidthComma));
    EXPECT_TRUE (textTables[txtPleaseWait][9].containsChar (fullWidthComma));

    // Every colon is the ASCII one, followed by one space.
    for (int id = 0; id < numTexts; ++id)
        for (int language = 0; language < numLanguages; ++language)
        {
            const auto& text = textTables[id][language];
            EXPECT_FALSE (text.containsChar (0xFF1A)) << id << "/" << language;

            // In "A: b" the colon is at 1, so index 2 must be a space and index 3 must not be.
            for (int at = text.indexOfChar (':'); at >= 0; at = text.indexOfChar (at + 1, ':'))
            {
                EXPECT_EQ (text[at + 1], ' ') << id << "/" << language;
                EXPECT_NE (text[at + 2], ' ') << id << "/" << language;
            }
        }
}
