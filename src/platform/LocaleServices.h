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

namespace localeServices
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
}
