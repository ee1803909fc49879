// The two locale services the text store asks: the installed locales, each
// reported as its Windows locale identifier in eight hexadecimal digits
// ("0000040C" for French, France), and the user's default language as a
// Windows language identifier (LANGID). On Windows they are the system's
// own; on Linux the installed locales are the ones glibc supports (its
// SUPPORTED list) and the ones generated on the system (what `locale -a`
// lists), and the user's language comes from LC_ALL, LC_MESSAGES or LANG.
// JUCE-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using LocaleEnumProc = bool (*) (const char* localeString);

constexpr std::uint32_t lcidInstalled = 1;

// Calls proc once for every installed locale, in the system's order and each
// identifier once, until proc answers false. Answers false for other flags.
bool winEnumSystemLocales (LocaleEnumProc proc, std::uint32_t flags);

std::uint16_t winGetUserDefaultLangId();

namespace LocaleServices
{
// 0x040C gives "0000040C".
std::string localeIdString (std::uint16_t langId);

// Seam for tests: report exactly these identifiers and this user language
// instead of the system's, until cleared.
void overrideForTesting (std::vector<std::string> localeIds, std::uint16_t userLangId);
void clearOverrideForTesting();

// What the seam holds, for the implementations: nothing unless overridden.
std::optional<std::vector<std::string>> overriddenLocaleIds();
std::optional<std::uint16_t> overriddenUserLangId();

// Linux only, from here on.

// "pt_BR.UTF-8" gives 0x0416; a language without a known territory gets its
// default sub-language; "C" and "POSIX" give English (US). 0 when the
// language is unknown.
std::uint16_t langIdForLocaleName (const std::string& localeName);

// The first non-empty of the three variables decides; nothing usable gives 0x0409.
std::uint16_t userDefaultLangId (const char* lcAll, const char* lcMessages, const char* lang);

// Locale names from a SUPPORTED list, a locale archive and a folder of
// compiled locales, in that order; a missing source adds nothing.
std::vector<std::string> readInstalledLocaleNames (const std::string& supportedFile,
                                                   const std::string& localeArchive,
                                                   const std::string& localeFolder);

// The identifiers winEnumSystemLocales reports, without duplicates.
std::vector<std::string> installedLocaleIds();

}
