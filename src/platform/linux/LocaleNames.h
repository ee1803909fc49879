// How Linux answers the locale services (LocaleServices.h): locale names
// mapped to Windows language identifiers, the user's language from the
// environment, and the installed locales read from glibc's files.
#pragma once

#include "platform/LocaleServices.h"

namespace localeServices
{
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
