// formatText: the conversions the catalogue uses, padding done by the program
// itself, UTF-8 kept whole, and the 255-byte bound on every result.
#include <gtest/gtest.h>

#include "lang/Catalogue.h"
#include "lang/FormatText.h"

namespace
{
// One row of the conversion table. The test always passes both a and b, so a row whose format
// needs fewer arguments also checks that the surplus ones are ignored.
struct FormatCase
{
    const char* name;
    const char* format;   // UTF-8
    const char* a;
    const char* b;
    const char* expected; // UTF-8
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure instead of the struct's raw bytes.
void PrintTo (const FormatCase& c, std::ostream* os)   { *os << c.name; }

// The tables hold UTF-8 bytes, and juce::String's plain const char* constructor is meant for ASCII
// only, so non-ASCII literals must pass through here.
juce::String utf8 (const char* text)   { return juce::String::fromUTF8 (text); }

// Width and precision count bytes, not characters. "%04s" with "E21" needs 4 - 3 = 1 zero, while
// "é" takes two bytes and so gets two zeros, not three. For "%.4s", "日本" is 3 + 3 bytes: the limit
// of 4 falls inside the second character, which is dropped whole, leaving "日". A width never
// shortens an argument, so "123" survives "%02s".
const FormatCase formatCases[] = {
    { "plainString",       "Your %s is not connected.", "KVL-330", "", "Your KVL-330 is not connected." },
    { "minorPaddedToTwo",  "Current Version: Ver. %s.%02s", "1", "5", "Current Version: Ver. 1.05" },
    { "minorAlreadyTwo",   "Update Version: Ver. %s.%02s", "1", "12", "Update Version: Ver. 1.12" },
    { "longerNotCut",      "%02s", "123", "", "123" },
    { "emptyPadded",       "%04s", "", "", "0000" },
    { "errorIdPadded",     "%04s", "E21", "", "0E21" },
    { "errorIdFull",       "%04s", "1E21", "", "1E21" },
    { "spaceFlagAddsNothing", "Atualizando o firmware do seu% s.", "KVL-330", "", "Atualizando o firmware do seuKVL-330." },
    { "noSpaceAfterModel", "De firmware van uw %swordt bijgewerkt.", "KVL-330", "", "De firmware van uw KVL-330wordt bijgewerkt." },
    { "noPlaceholder",     "A versão foi actualizada.", "KVL-330", "", "A versão foi actualizada." },
    { "utf8Format",        "現在のバージョン: Ver%s.%02s", "1", "5", "現在のバージョン: Ver1.05" },
    { "utf8Argument",      "[%s]", "日本語", "", "[日本語]" },
    { "widthCountsBytes",  "%04s", "é", "", "00é" },
    { "leftAlign",         "%-4s|", "ab", "", "ab  |" },
    { "blankPadWithoutZero", "%4s|", "ab", "", "  ab|" },
    { "precisionCuts",     "%.2s", "abc", "", "ab" },
    { "precisionKeepsWholeChars", "%.4s", "日本", "", "日" },
    { "percentSign",       "100%% %s", "done", "", "100% done" },
    { "unknownConversionKept", "%d %s", "x", "", "%d x" },
    { "trailingPercent",   "50%", "x", "", "50%" },
    { "missingArgumentsEmpty", "<%s|%s|%s>", "a", "", "<a||>" },
};

class FormatTextCases : public ::testing::TestWithParam<FormatCase> {};

TEST_P (FormatTextCases, FormatsAsExpected)
{
    const auto& c = GetParam();
    EXPECT_EQ (formatText (utf8 (c.format), utf8 (c.a), utf8 (c.b)), utf8 (c.expected));
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the table.
INSTANTIATE_TEST_SUITE_P (Table, FormatTextCases, ::testing::ValuesIn (formatCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (FormatText, TakesTheFourArgumentsInOrderAndNoMore)
{
    // The fifth %s finds no argument and becomes empty, which leaves the closing hyphen at the
    // end.
    EXPECT_EQ (formatText ("%s-%s-%s-%s-%s", "a", "b", "c", "d"), "a-b-c-d-");
}

struct BudgetCase
{
    const char* name;
    const char* unit;       // one character in UTF-8
    int repeat;
    int expectedBytes;      // the longest whole-character prefix within 255 bytes
};

void PrintTo (const BudgetCase& c, std::ostream* os)   { *os << c.name; }

// Each repeat count exceeds the limit, so every row is really cut. The expected size is the
// character size times the whole characters that fit: 255 / 2 gives 127, hence 254 bytes; 255 / 4
// gives 63, hence 252.
const BudgetCase budgetCases[] = {
    { "ascii",     "a",  300, 255 },
    { "twoBytes",  "é",  200, 254 },
    { "threeBytes", "あ", 100, 255 },
    { "fourBytes", "😀", 100, 252 },
};

class FormatTextBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P (FormatTextBudget, LongResultIsCutAtACharacterBoundary)
{
    const auto& c = GetParam();
    const auto unit = utf8 (c.unit);
    const auto argument = juce::String::repeatedString (unit, c.repeat);

    const auto result = formatText ("%s", argument);

    EXPECT_EQ ((int) result.getNumBytesAsUTF8(), c.expectedBytes);
    // An empty string is a prefix of anything, so the next check also demands a non-empty result
    // that ends in the whole repeated character.
    EXPECT_TRUE (argument.startsWith (result));
    EXPECT_TRUE (result.isNotEmpty() && result.getLastCharacter() == unit[0]);
}

INSTANTIATE_TEST_SUITE_P (Table, FormatTextBudget, ::testing::ValuesIn (budgetCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (FormatText, HugeWidthStaysWithinTheBudget)
{
    // The width asks for 998 zeros before the one-byte argument. The cut takes the end of the
    // text, so the x is lost and the last character is a zero.
    const auto result = formatText ("%0999s", "x");
    EXPECT_EQ ((int) result.getNumBytesAsUTF8(), formatTextMaxBytes);
    EXPECT_TRUE (result.endsWith ("0"));
}

TEST (FormatText, LongFormatWithoutConversionsIsBounded)
{
    const auto format = juce::String::repeatedString ("xyz", 200);
    // substring counts characters and the limit counts bytes; the two agree here because the
    // 600-character format is pure ASCII.
    EXPECT_EQ (formatText (format), format.substring (0, formatTextMaxBytes));
}

// Every catalogue text formatted with the model name, as the screens do.
TEST (FormatText, CatalogueTextsWithTheModelNameFitAndFillEveryPlaceholder)
{
    const TxtId modelTexts[] = { txtNotConnected, txtUpdateDescription, txtUpdating, txtUpdateComplete };
    int longestBytes = 0;
    TxtId longestId = txtBlank;
    int longestLanguage = -1;

    for (int language = 0; language < numLanguages; ++language)
    {
        const auto& model = textTables[txtModelName][language];
        ASSERT_EQ (model, "KVL-330");

        for (auto id : modelTexts)
        {
            const auto& format = textTables[id][language];
            const auto result = formatText (format, model);
            SCOPED_TRACE (juce::String (id) + " / " + juce::String (language) + ": " + result);

            EXPECT_FALSE (result.containsChar ('%'));

            // Some translations leave the model name out, and those must come through unchanged.
            if (format.contains ("%"))
                EXPECT_TRUE (result.contains (model));
            else
                EXPECT_EQ (result, format);

            const int bytes = (int) result.getNumBytesAsUTF8();
            // The strict comparison keeps the first of equally long texts, so the expected id and
            // language below do not depend on later ties.
            if (bytes > longestBytes)
            {
                longestBytes = bytes;
                longestId = id;
                longestLanguage = language;
            }
        }
    }

    // These values pin the longest result, in Russian, whose letters take two bytes each. It
    // leaves 110 of the 255 bytes free; a changed translation may need new values here.
    EXPECT_EQ (longestBytes, 145);
    EXPECT_EQ (longestId, txtUpdateComplete);
    EXPECT_EQ (longestLanguage, 6);
}

TEST (FormatText, CatalogueVersionLinesShowOnePointZeroFive)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        for (auto id : { txtCurrentVersion, txtUpdateVersion })
        {
            // The minor version goes in as "5", so finding "1.05" proves that the catalogue's own
            // format does the zero padding.
            const auto result = formatText (textTables[id][language], "1", "5");
            SCOPED_TRACE (result);
            EXPECT_TRUE (result.contains ("1.05"));
            EXPECT_FALSE (result.containsChar ('%'));
        }
    }

    EXPECT_EQ (formatText (textTables[txtCurrentVersion][0], "1", "5"), "Current Version: Ver. 1.05");
    EXPECT_EQ (formatText (textTables[txtCurrentVersion][9], "1", "5"), utf8 ("目前版本: 1.05版"));
    EXPECT_EQ (formatText (textTables[txtCurrentVersion][11], "1", "5"), utf8 ("現在のバージョン: Ver1.05"));
}
}
