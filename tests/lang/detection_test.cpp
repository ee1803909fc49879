// The text store's language detection and operations, with the system's
// locale list and user language injected, and the Linux locale services that
// stand in for the Windows ones.
#include <gtest/gtest.h>

#include "lang/TxtLoader.h"
#include "platform/linux/LocaleNames.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{
// Listed in the order of the language columns, in the eight-digit form that localeIdString
// produces. Japanese must stay last, because a test below drops the final entry to get a system
// without it.
const std::vector<std::string> everyLanguage { "00000409", "0000040C", "00000407", "00000C0A",
                                               "00000410", "00000413", "00000419", "00000816",
                                               "00000804", "00000404", "00000412", "00000411" };

// A fresh store, created as the program creates it, on the given system.
TxtLoader* freshStore (std::vector<std::string> locales, std::uint16_t userLangId)
{
    // The order matters: the old store has to go first or getInstance would hand it back, and the
    // override must be in place before the new store detects its language on creation. Pointers
    // from an earlier call are invalid afterwards.
    TxtLoader::deleteInstance();
    localeServices::overrideForTesting (std::move (locales), userLangId);
    return TxtLoader::getInstance();
}

class LangDetection : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT, so neither the store nor the injected locales reach the
    // next test.
    void TearDown() override
    {
        TxtLoader::deleteInstance();
        localeServices::clearOverrideForTesting();
    }
};

struct DetectionCase
{
    const char* name;
    std::vector<std::string> locales;
    std::uint16_t userLangId;
    // A column number of the catalogue tables, not a Windows language id.
    int expectedLanguage;
};
}

TEST_F (LangDetection, StartLanguageFromUserLanguage)
{
    const std::vector<std::string> noJapanese (everyLanguage.begin(), everyLanguage.end() - 1);
    const std::vector<std::string> noChinese { "00000409", "00000411" };

    // A Windows language id keeps the primary language in its low ten bits: 0x0416 and 0x0816 both
    // give 0x016, so Brazilian Portuguese lands in column 7. Chinese also depends on the rest of
    // the id: 0x0804 gives column 8, the regional and Traditional ids give 9, and the neutral
    // 0x0004 gives English. A language that is not offered, or has no matching locale installed,
    // also falls back to column 0.
    const DetectionCase cases[] =
    {
        { "Portuguese (Brazil) matches on the primary language", everyLanguage, 0x0416, 7 },
        { "Spanish, modern sort", everyLanguage, 0x0C0A, 3 },
        { "English (United Kingdom)", everyLanguage, 0x0809, 0 },
        { "French", everyLanguage, 0x040C, 1 },
        { "Russian", everyLanguage, 0x0419, 6 },
        { "Korean", everyLanguage, 0x0412, 10 },
        { "Japanese", everyLanguage, 0x0411, 11 },
        { "Chinese (PRC)", everyLanguage, 0x0804, 8 },
        { "Chinese (Taiwan)", everyLanguage, 0x0404, 9 },
        { "Chinese (Hong Kong)", everyLanguage, 0x0C04, 9 },
        { "Chinese (Macao)", everyLanguage, 0x1404, 9 },
        { "Chinese (Singapore) goes to Traditional", everyLanguage, 0x1004, 9 },
        { "Chinese (Traditional, neutral)", everyLanguage, 0x7C04, 9 },
        { "Chinese, neutral", everyLanguage, 0x0004, 0 },
        { "Polish is not offered", everyLanguage, 0x0415, 0 },
        { "Japanese without a Japanese locale", noJapanese, 0x0411, 0 },
        { "Chinese without a Chinese locale", noChinese, 0x0804, 0 },
        { "No locales at all", {}, 0x040C, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* txt = freshStore (c.locales, c.userLangId);
        EXPECT_EQ (txt->currentLanguage, c.expectedLanguage);
        // Checks that getText reads the detected column without a setLanguage call in between.
        EXPECT_EQ (txt->getText (txtProgramTitle), textTables[txtProgramTitle][c.expectedLanguage]);
    }
}

TEST_F (LangDetection, InstalledLanguagesFromLocaleList)
{
    auto* txt = freshStore (everyLanguage, 0x0409);

    for (int language = 0; language < numLanguages; ++language)
        EXPECT_TRUE (txt->installed[language]) << language;

    // One Taiwanese locale offers both Chinese columns; English is always offered.
    txt = freshStore ({ "00000404" }, 0x0804);
    // 0404 and 0804 end in the same two digits, 04, so either locale marks columns 8 and 9
    // together.
    const bool taiwanOnly[numLanguages] = { true, false, false, false, false, false,
                                            false, false, true, true, false, false };

    for (int language = 0; language < numLanguages; ++language)
        EXPECT_EQ (txt->installed[language], taiwanOnly[language]) << language;

    // The user language picks between the two Chinese columns, so 0x0804 gives Simplified although
    // the only locale listed is the Taiwanese one.
    EXPECT_EQ (txt->currentLanguage, 8);

    // With an empty list just column 0 is installed, so a Japanese user language has nothing to
    // match.
    txt = freshStore ({}, 0x0411);

    for (int language = 0; language < numLanguages; ++language)
        EXPECT_EQ (txt->installed[language], language == 0) << language;
}

TEST_F (LangDetection, LocaleCallbackComparesTheLastTwoDigits)
{
    // Starts with only English marked, so the other marks checked below come from the direct
    // callback calls, which reach this store through the singleton.
    auto* txt = freshStore ({}, 0x0409);

    // By the Windows convention a false result ends the enumeration. Null does that, while "c",
    // too short to hold two digits, is passed over and the enumeration goes on. "0000040c" shows
    // that lower-case digits match too, marking column 1; "00000419" marks column 6.
    EXPECT_FALSE (TxtLoader::localeEnumCallback (nullptr));
    EXPECT_TRUE (TxtLoader::localeEnumCallback ("c"));
    EXPECT_TRUE (TxtLoader::localeEnumCallback ("0000040c"));
    EXPECT_TRUE (TxtLoader::localeEnumCallback ("00000419"));

    const bool expected[numLanguages] = { true, true, false, false, false, false,
                                          true, false, false, false, false, false };

    for (int language = 0; language < numLanguages; ++language)
        EXPECT_EQ (txt->installed[language], expected[language]) << language;
}

TEST_F (LangDetection, OperationsKeepToTheRange)
{
    auto* txt = freshStore (everyLanguage, 0x0407);
    ASSERT_EQ (txt->currentLanguage, 2);

    // 12 equals numLanguages, the first column past the end. An index outside the range leaves the
    // current language as it was and gives empty names.
    for (int outside : { -1, 12, 100 })
    {
        txt->setLanguage (outside);
        EXPECT_EQ (txt->currentLanguage, 2);
        EXPECT_TRUE (txt->getLanguageName (outside).isEmpty());
        EXPECT_TRUE (txt->getFontName (outside).isEmpty());
    }

    EXPECT_TRUE (txt->getText (-1).isEmpty());
    EXPECT_TRUE (txt->getText (numTexts).isEmpty());

    txt->setLanguage (11);
    EXPECT_EQ (txt->getText (txtClose), textTables[txtClose][11]);
    EXPECT_EQ (txt->getCurrentFontName(), "MS PGothic");
    EXPECT_EQ (txt->getLanguageName (6), languageNameTable[6]);
    EXPECT_EQ (txt->getFontName (8), "SimHei");

    // Writing the field directly bypasses the check in setLanguage, so getCurrentFontName has to
    // check the range itself.
    txt->currentLanguage = numLanguages;
    EXPECT_TRUE (txt->getCurrentFontName().isEmpty());
}

TEST_F (LangDetection, NewInstanceDetectsAgain)
{
    auto* txt = freshStore (everyLanguage, 0x0410);
    // Moves away from the detected Italian, column 4, so that finding 4 again at the end proves a
    // new detection and not a kept value.
    txt->setLanguage (10);
    EXPECT_EQ (TxtLoader::getInstance(), txt);

    // txt is invalid from here on. The override stays in force until TearDown, so the next store
    // sees the same system.
    TxtLoader::deleteInstance();
    EXPECT_EQ (TxtLoader::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (TxtLoader::getInstance()->currentLanguage, 4);
}

TEST (LangLocaleServices, LocaleNamesToLanguageIds)
{
    // The encoding after the dot and the modifier after @ do not affect the result. A region
    // without an entry of its own takes the language's default, as fr_SN gives 0x040C, and a bare
    // "de" gives 0x0407, but a bare "zh" stays neutral. C and POSIX count as US English, while an
    // unknown or empty name gives 0.
    const struct { const char* name; std::uint16_t langId; } cases[] =
    {
        { "pt_BR.UTF-8", 0x0416 }, { "pt_PT", 0x0816 },
        { "zh_CN.UTF-8", 0x0804 }, { "zh_TW.UTF-8", 0x0404 }, { "zh_HK", 0x0C04 },
        { "zh_SG.GBK", 0x1004 }, { "zh_MO", 0x1404 },
        { "es_ES.UTF-8", 0x0C0A }, { "es_MX", 0x080A },
        { "en_US.UTF-8", 0x0409 }, { "en_GB.UTF-8", 0x0809 },
        { "ja_JP.EUC-JP", 0x0411 }, { "ko_KR.UTF-8", 0x0412 }, { "ru_RU.KOI8-R", 0x0419 },
        { "fr_FR@euro", 0x040C }, { "fr_CA.UTF-8", 0x0C0C }, { "fr_SN", 0x040C },
        { "de_DE.UTF-8", 0x0407 }, { "de_AT", 0x0C07 }, { "it_IT", 0x0410 }, { "nl_NL", 0x0413 },
        { "nl_BE.UTF-8", 0x0813 }, { "pl_PL.UTF-8", 0x0415 }, { "de", 0x0407 }, { "zh", 0x0004 },
        { "C", 0x0409 }, { "POSIX", 0x0409 }, { "C.UTF-8", 0x0409 }, { "C.utf8", 0x0409 },
        { "tlh_XX", 0 }, { "", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (localeServices::langIdForLocaleName (c.name), c.langId) << c.name;

    // The digits are upper case and padded with zeros to eight, and the string comparison is
    // case-sensitive.
    EXPECT_EQ (localeServices::localeIdString (0x040C), "0000040C");
    EXPECT_EQ (localeServices::localeIdString (0x0C0A), "00000C0A");
    EXPECT_EQ (localeServices::localeIdString (0x0404), "00000404");
}

TEST (LangLocaleServices, UserLanguageFromTheFirstSetVariable)
{
    // The order is LC_ALL, LC_MESSAGES, LANG, with nullptr for an unset variable. An empty value
    // counts as unset, but "C" counts as set and ends the search before the Russian LANG is
    // reached. When nothing is set or the name is unknown, the result is 0x0409 rather than 0.
    const struct { const char* lcAll; const char* lcMessages; const char* lang; std::uint16_t langId; } cases[] =
    {
        { "de_DE.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8", 0x0407 },
        { "", "ja_JP.UTF-8", "fr_FR.UTF-8", 0x0411 },
        { nullptr, nullptr, "pt_BR.UTF-8", 0x0416 },
        { nullptr, "", "", 0x0409 },
        { nullptr, nullptr, nullptr, 0x0409 },
        { "C", nullptr, "ru_RU.UTF-8", 0x0409 },
        { nullptr, nullptr, "tlh_XX.UTF-8", 0x0409 },
        { nullptr, nullptr, "zh.UTF-8", 0x0004 },
    };

    // The dash replaces null pointers, which must not be streamed as C strings.
    for (const auto& c : cases)
        EXPECT_EQ (localeServices::userDefaultLangId (c.lcAll, c.lcMessages, c.lang), c.langId)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");

    // The real service reads the process environment.
    ::unsetenv ("LC_ALL");
    ::setenv ("LC_MESSAGES", "zh_TW.UTF-8", 1);
    ::setenv ("LANG", "en_US.UTF-8", 1);
    // LC_ALL had to be cleared because it would win over both others; LC_MESSAGES then takes
    // precedence over the English LANG.
    EXPECT_EQ (winGetUserDefaultLangId(), 0x0404);
}

TEST (LangLocaleServices, InstalledLocaleNamesFromTheSystemFiles)
{
    const auto folder = juce::File::createTempFile ("locales");
    // createTempFile only chooses an unused name, so the folder must be created here.
    ASSERT_TRUE (folder.createDirectory());

    // The first word of a line is the locale name; the character set after it and the blank line
    // add nothing. The invalid archive must be passed over without stopping the other sources.
    folder.getChildFile ("SUPPORTED").replaceWithText ("fr_FR.UTF-8 UTF-8\nja_JP.EUC-JP EUC-JP\n\n");
    folder.getChildFile ("locale-archive").replaceWithText ("not an archive at all");
    // Creates the parent folders as well. The folder counts as a locale because it holds
    // LC_IDENTIFICATION, which "empty" lacks.
    folder.getChildFile ("lib/nl_NL.utf8/LC_IDENTIFICATION").create();
    folder.getChildFile ("lib/empty").createDirectory();

    const auto names = localeServices::readInstalledLocaleNames (folder.getChildFile ("SUPPORTED").getFullPathName().toStdString(),
                                                                 folder.getChildFile ("locale-archive").getFullPathName().toStdString(),
                                                                 folder.getChildFile ("lib").getFullPathName().toStdString());
    // The comparison includes the order: names from SUPPORTED come before those from the folder,
    // each spelled as found.
    EXPECT_EQ (names, (std::vector<std::string> { "fr_FR.UTF-8", "ja_JP.EUC-JP", "nl_NL.utf8" }));

    EXPECT_TRUE (localeServices::readInstalledLocaleNames ("/nonexistent/SUPPORTED", "/nonexistent/archive",
                                                           "/nonexistent").empty());
    folder.deleteRecursively();
}

TEST (LangLocaleServices, GeneratedLocalesFromARealLocaleArchive)
{
    if (! juce::File ("/usr/bin/localedef").existsAsFile() || ! juce::File ("/usr/share/i18n/locales/ja_JP").existsAsFile())
        GTEST_SKIP() << "glibc's localedef or its locale sources are missing";

    // localedef writes a real archive under <prefix>/usr/lib/locale.
    const auto prefix = juce::File::createTempFile ("prefix");
    ASSERT_TRUE (prefix.getChildFile ("usr/lib/locale").createDirectory());

    for (const char* locale : { "fr_FR", "ja_JP" })
    {
        juce::ChildProcess localedef;
        ASSERT_TRUE (localedef.start (juce::StringArray { "/usr/bin/localedef", "-i", locale, "-f", "UTF-8",
                                                          "--prefix=" + prefix.getFullPathName(),
                                                          juce::String (locale) + ".UTF-8" }));
        // Waits for the output to end, so the two runs do not overlap and the archive is written
        // before it is read.
        localedef.readAllProcessOutput();
    }

    const auto archive = prefix.getChildFile ("usr/lib/locale/locale-archive");
    ASSERT_TRUE (archive.existsAsFile());

    // The empty paths leave the archive as the only source. Sorting keeps the test independent of
    // the archive's internal order.
    auto names = localeServices::readInstalledLocaleNames ({}, archive.getFullPathName().toStdString(), {});
    std::sort (names.begin(), names.end());
    // The archive stores the normalised codeset, so "UTF-8" comes back as "utf8".
    EXPECT_EQ (names, (std::vector<std::string> { "fr_FR.utf8", "ja_JP.utf8" }));
    prefix.deleteRecursively();
}

TEST (LangLocaleServices, SystemListHoldsGlibcSupportedLocalesOnce)
{
    if (! juce::File ("/usr/share/i18n/SUPPORTED").existsAsFile())
        GTEST_SKIP() << "the locales package is not installed";

    const auto ids = localeServices::installedLocaleIds();

    for (const char* id : { "0000040C", "00000411", "00000404", "00000804", "00000816", "00000412" })
        EXPECT_NE (std::find (ids.begin(), ids.end(), id), ids.end()) << id;

    auto sorted = ids;
    // Sorting puts equal ids side by side, where adjacent_find can see them. Repeats are a real
    // possibility, as fr_FR.UTF-8 and fr_FR@euro both map to 0x040C.
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (std::adjacent_find (sorted.begin(), sorted.end()), sorted.end());

    for (const auto& id : ids)
        EXPECT_EQ (id.size(), 8u) << id;
}
