// Locale names follow POSIX: language[_territory][.codeset][@modifier]. They
// are mapped to Windows identifiers through two tables: the primary language
// of each ISO 639 code, and the full identifier of each language and
// territory pair that has one; a pair missing from the second table takes the
// language's default sub-language.
#include "LocaleNames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace
{
// One row of the table that primaryFor searches. Several codes may share a number, as nb, nn and
// no do with 0x14, so the table cannot be read backwards to one code.
struct PrimaryLanguage
{
    const char* code;
    std::uint16_t primary;
};

// ISO 639 code to the Windows primary language (the low byte of a LANGID).
constexpr PrimaryLanguage primaryLanguages[] =
{
    { "ar", 0x01 }, { "bg", 0x02 }, { "ca", 0x03 }, { "zh", 0x04 }, { "cs", 0x05 },
    { "da", 0x06 }, { "de", 0x07 }, { "el", 0x08 }, { "en", 0x09 }, { "es", 0x0A },
    { "fi", 0x0B }, { "fr", 0x0C }, { "he", 0x0D }, { "hu", 0x0E }, { "is", 0x0F },
    { "it", 0x10 }, { "ja", 0x11 }, { "ko", 0x12 }, { "nl", 0x13 }, { "nb", 0x14 },
    { "nn", 0x14 }, { "no", 0x14 }, { "pl", 0x15 }, { "pt", 0x16 }, { "rm", 0x17 },
    { "ro", 0x18 }, { "ru", 0x19 }, { "hr", 0x1A }, { "sr", 0x1A }, { "bs", 0x1A },
    { "sk", 0x1B }, { "sq", 0x1C }, { "sv", 0x1D }, { "th", 0x1E }, { "tr", 0x1F },
    { "ur", 0x20 }, { "id", 0x21 }, { "uk", 0x22 }, { "be", 0x23 }, { "sl", 0x24 },
    { "et", 0x25 }, { "lv", 0x26 }, { "lt", 0x27 }, { "tg", 0x28 }, { "fa", 0x29 },
    { "vi", 0x2A }, { "hy", 0x2B }, { "az", 0x2C }, { "eu", 0x2D }, { "hsb", 0x2E },
    { "dsb", 0x2E }, { "mk", 0x2F }, { "st", 0x30 }, { "ts", 0x31 }, { "tn", 0x32 },
    { "ve", 0x33 }, { "xh", 0x34 }, { "zu", 0x35 }, { "af", 0x36 }, { "ka", 0x37 },
    { "fo", 0x38 }, { "hi", 0x39 }, { "mt", 0x3A }, { "se", 0x3B }, { "ga", 0x3C },
    { "yi", 0x3D }, { "ms", 0x3E }, { "kk", 0x3F }, { "ky", 0x40 }, { "sw", 0x41 },
    { "tk", 0x42 }, { "uz", 0x43 }, { "tt", 0x44 }, { "bn", 0x45 }, { "pa", 0x46 },
    { "gu", 0x47 }, { "or", 0x48 }, { "ta", 0x49 }, { "te", 0x4A }, { "kn", 0x4B },
    { "ml", 0x4C }, { "as", 0x4D }, { "mr", 0x4E }, { "sa", 0x4F }, { "mn", 0x50 },
    { "bo", 0x51 }, { "cy", 0x52 }, { "km", 0x53 }, { "lo", 0x54 }, { "my", 0x55 },
    { "gl", 0x56 }, { "kok", 0x57 }, { "mni", 0x58 }, { "sd", 0x59 }, { "syr", 0x5A },
    { "si", 0x5B }, { "chr", 0x5C }, { "iu", 0x5D }, { "am", 0x5E }, { "tzm", 0x5F },
    { "ks", 0x60 }, { "ne", 0x61 }, { "fy", 0x62 }, { "ps", 0x63 }, { "fil", 0x64 },
    { "dv", 0x65 }, { "ff", 0x67 }, { "ha", 0x68 }, { "yo", 0x6A }, { "quz", 0x6B },
    { "nso", 0x6C }, { "ba", 0x6D }, { "lb", 0x6E }, { "kl", 0x6F }, { "ig", 0x70 },
    { "om", 0x72 }, { "ti", 0x73 }, { "gn", 0x74 }, { "haw", 0x75 }, { "la", 0x76 },
    { "so", 0x77 }, { "ii", 0x78 }, { "pap", 0x79 }, { "arn", 0x7A }, { "moh", 0x7C },
    { "br", 0x7E }, { "ug", 0x80 }, { "mi", 0x81 }, { "oc", 0x82 }, { "co", 0x83 },
    { "sah", 0x85 }, { "quc", 0x86 }, { "rw", 0x87 }, { "wo", 0x88 }, { "prs", 0x8C },
    { "gd", 0x91 }, { "ckb", 0x92 }
};

// One row of the table for exact pairs. The low ten bits of langId are the primary language and
// the bits above are the sub-language: 0x0816 is sub-language 2 of 0x16, Portuguese.
struct RegionalLanguage
{
    const char* language;
    const char* territory;
    std::uint16_t langId;
};

// Language and territory pairs whose identifier is not the language's default.
constexpr RegionalLanguage regionalLanguages[] =
{
    { "ar", "SA", 0x0401 }, { "ar", "IQ", 0x0801 }, { "ar", "EG", 0x0C01 }, { "ar", "LY", 0x1001 },
    { "ar", "DZ", 0x1401 }, { "ar", "MA", 0x1801 }, { "ar", "TN", 0x1C01 }, { "ar", "OM", 0x2001 },
    { "ar", "YE", 0x2401 }, { "ar", "SY", 0x2801 }, { "ar", "JO", 0x2C01 }, { "ar", "LB", 0x3001 },
    { "ar", "KW", 0x3401 }, { "ar", "AE", 0x3801 }, { "ar", "BH", 0x3C01 }, { "ar", "QA", 0x4001 },
    { "zh", "TW", 0x0404 }, { "zh", "CN", 0x0804 }, { "zh", "HK", 0x0C04 }, { "zh", "SG", 0x1004 },
    { "zh", "MO", 0x1404 },
    { "de", "DE", 0x0407 }, { "de", "CH", 0x0807 }, { "de", "AT", 0x0C07 }, { "de", "LU", 0x1007 },
    { "de", "LI", 0x1407 },
    { "en", "US", 0x0409 }, { "en", "GB", 0x0809 }, { "en", "AU", 0x0C09 }, { "en", "CA", 0x1009 },
    { "en", "NZ", 0x1409 }, { "en", "IE", 0x1809 }, { "en", "ZA", 0x1C09 }, { "en", "JM", 0x2009 },
    { "en", "BZ", 0x2809 }, { "en", "TT", 0x2C09 }, { "en", "ZW", 0x3009 }, { "en", "PH", 0x3409 },
    { "en", "HK", 0x3C09 }, { "en", "IN", 0x4009 }, { "en", "MY", 0x4409 }, { "en", "SG", 0x4809 },
    { "es", "ES", 0x0C0A }, { "es", "MX", 0x080A }, { "es", "GT", 0x100A }, { "es", "CR", 0x140A },
    { "es", "PA", 0x180A }, { "es", "DO", 0x1C0A }, { "es", "VE", 0x200A }, { "es", "CO", 0x240A },
    { "es", "PE", 0x280A }, { "es", "AR", 0x2C0A }, { "es", "EC", 0x300A }, { "es", "CL", 0x340A },
    { "es", "UY", 0x380A }, { "es", "PY", 0x3C0A }, { "es", "BO", 0x400A }, { "es", "SV", 0x440A },
    { "es", "HN", 0x480A }, { "es", "NI", 0x4C0A }, { "es", "PR", 0x500A }, { "es", "US", 0x540A },
    { "fr", "FR", 0x040C }, { "fr", "BE", 0x080C }, { "fr", "CA", 0x0C0C }, { "fr", "CH", 0x100C },
    { "fr", "LU", 0x140C }, { "fr", "MC", 0x180C },
    { "it", "IT", 0x0410 }, { "it", "CH", 0x0810 },
    { "ja", "JP", 0x0411 },
    { "ko", "KR", 0x0412 },
    { "nl", "NL", 0x0413 }, { "nl", "BE", 0x0813 },
    { "nb", "NO", 0x0414 }, { "nn", "NO", 0x0814 },
    { "pt", "BR", 0x0416 }, { "pt", "PT", 0x0816 },
    { "ru", "RU", 0x0419 }, { "ru", "MD", 0x0819 },
    { "hr", "HR", 0x041A }, { "hr", "BA", 0x101A }, { "bs", "BA", 0x141A }, { "sr", "RS", 0x281A },
    { "sr", "ME", 0x301A },
    { "sv", "SE", 0x041D }, { "sv", "FI", 0x081D },
    { "ms", "MY", 0x043E }, { "ms", "BN", 0x083E },
    { "bn", "IN", 0x0445 }, { "bn", "BD", 0x0845 },
    { "pa", "IN", 0x0446 }, { "pa", "PK", 0x0846 },
    { "ta", "IN", 0x0449 }, { "ta", "LK", 0x0849 },
    { "ur", "PK", 0x0420 }, { "ur", "IN", 0x0820 },
    { "ne", "NP", 0x0461 }, { "ne", "IN", 0x0861 },
    { "mn", "MN", 0x0450 }, { "mn", "CN", 0x0850 },
    { "se", "NO", 0x043B }, { "se", "SE", 0x083B }, { "se", "FI", 0x0C3B },
    { "ga", "IE", 0x083C },
    { "ti", "ER", 0x0873 }, { "ti", "ET", 0x0473 },
    { "ca", "ES", 0x0403 }
};

// The answer for the POSIX locales and for a user whose language cannot be told.
constexpr std::uint16_t englishUnitedStates = 0x0409;
// Goes into the bits above the primary language when no exact pair is found.
constexpr std::uint16_t subLanguageDefault = 0x01;

// The two parts of a locale name that decide the identifier; territory is empty when the name has
// none.
struct LocaleName
{
    std::string language, territory;
};

// Cuts "pt_BR.UTF-8@euro" into "pt" and "BR"; the codeset and modifier do not
// change the language.
LocaleName splitLocaleName (const std::string& name)
{
    // Without a dot or an at sign the position is npos, and substr then takes the whole name.
    const auto end = name.find_first_of (".@");
    const auto base = name.substr (0, end);
    const auto underscore = base.find ('_');

    if (underscore == std::string::npos)
        return { base, {} };

    return { base.substr (0, underscore), base.substr (underscore + 1) };
}

// Looks at the language part only, so "C.UTF-8" counts as well as plain "C".
bool isPosixLocale (const std::string& name)
{
    const auto language = splitLocaleName (name).language;
    return language == "C" || language == "POSIX";
}

// Compares exactly and with case, so "de" is found but "DE" or "german" is not.
std::optional<std::uint16_t> primaryFor (const std::string& language)
{
    for (const auto& entry : primaryLanguages)
        if (language == entry.code)
            return entry.primary;

    return std::nullopt;
}


// A file that cannot be opened yields no lines, so the names stay as they were.
void addLinesOfSupportedList (const std::string& path, std::vector<std::string>& names)
{
    std::ifstream in (path);
    std::string line;

    // Each line is "name codeset"; the name alone identifies the locale.
    while (std::getline (in, line))
    {
        // "de_DE.UTF-8 UTF-8" is cut to "de_DE.UTF-8". The carriage return is among the stops so
        // that a file with Windows line ends leaves none in the name.
        const auto end = line.find_first_of (" \t\r");
        auto name = line.substr (0, end);

        // Drops comment lines, empty lines and lines that start with a blank, whose name comes out
        // empty.
        if (! name.empty() && name[0] != '#')
            names.push_back (std::move (name));
    }
}

// glibc's locale archive: a header, a hash table of (hash, name offset,
// record offset) entries and a string table. Entries with no record are
// free slots. Offsets are from the start of the file, in host byte order.
void addNamesOfLocaleArchive (const std::string& path, std::vector<std::string>& names)
{
    constexpr std::uint32_t archiveMagic = 0xde020109;

    // Read straight from the file as eight 32-bit fields without padding, so their order and width
    // must stay as they are in the archive.
    struct Header
    {
        std::uint32_t magic, serial;
        std::uint32_t namehashOffset, namehashUsed, namehashSize;
        std::uint32_t stringOffset, stringUsed, stringSize;
    };

    // One slot of the hash table, 12 bytes, also read raw. The hash itself is not used, since the
    // table is walked from end to end.
    struct NameHashEntry
    {
        std::uint32_t hashValue, nameOffset, recordOffset;
    };

    std::ifstream in (path, std::ios::binary);
    Header header {};

    // A short file or a different magic number ends the reading before any offset is used. An
    // archive written in the other byte order fails here too.
    if (! in.read (reinterpret_cast<char*> (&header), sizeof (header)) || header.magic != archiveMagic)
        return;

    in.seekg (0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t> (in.tellg());

    // Worked out in 64 bits, because a 32-bit product could wrap: 0x20000000 slots of 12 bytes
    // need 0x180000000.
    const auto tableBytes = static_cast<std::uint64_t> (header.namehashSize) * sizeof (NameHashEntry);

    // Checked before the vector is made, so a false slot count cannot ask for more memory than the
    // file is long.
    if (header.namehashOffset + tableBytes > fileSize)
        return;

    std::vector<NameHashEntry> table (header.namehashSize);
    in.seekg (header.namehashOffset);

    if (! in.read (reinterpret_cast<char*> (table.data()), static_cast<std::streamsize> (tableBytes)))
        return;

    for (const auto& entry : table)
    {
        // Besides the free slots, an entry whose name would start beyond the end of the file is
        // passed over, and the rest of the table is still read.
        if (entry.recordOffset == 0 || entry.nameOffset >= fileSize)
            continue;

        in.seekg (entry.nameOffset);
        std::string name;

        // Names are short and NUL-terminated; a runaway one is garbage.
        for (char c; name.size() < 256 && in.get (c) && c != '\0';)
            name.push_back (c);

        // A name that reached 256 characters was cut off by the loop above and is dropped, not
        // kept in part.
        if (! name.empty() && name.size() < 256)
            names.push_back (std::move (name));
    }
}

// Follows symbolic links, so a link to a regular file counts; a missing path gives false.
bool isFile (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

// Appends the subfolders that hold a compiled locale. A folder that cannot be opened adds nothing.
void addCompiledLocaleFolders (const std::string& folder, std::vector<std::string>& names)
{
    auto* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return;

    std::vector<std::string> found;

    while (auto* entry = ::readdir (dir))
    {
        const std::string name = entry->d_name;

        if (name == "." || name == "..")
            continue;

        // Either file is enough to count the entry as a locale. Plain files in the folder, such as
        // the locale archive, fail both tests because nothing can lie beneath them.
        if (isFile (folder + "/" + name + "/LC_IDENTIFICATION") || isFile (folder + "/" + name + "/LC_CTYPE"))
            found.push_back (name);
    }

    ::closedir (dir);
    // readdir gives entries in no fixed order; sorting makes the result the same on each run. Only
    // this source's names are sorted, and those already in the list keep their places in front.
    std::sort (found.begin(), found.end());
    names.insert (names.end(), found.begin(), found.end());
}

// Turns the names from the three sources into identifiers, each listed once, in the order in which
// they are first met.
std::vector<std::string> systemLocaleIds()
{
    const auto names = localeServices::readInstalledLocaleNames ("/usr/share/i18n/SUPPORTED",
                                                                 "/usr/lib/locale/locale-archive",
                                                                 "/usr/lib/locale");
    std::vector<std::string> ids;

    for (const auto& name : names)
    {
        // C and POSIX have no Windows counterpart; English is offered anyway.
        if (isPosixLocale (name))
            continue;

        // A language missing from the table gives 0 and is left out.
        if (const auto langId = localeServices::langIdForLocaleName (name))
        {
            auto id = localeServices::localeIdString (langId);

            // Different names often lead to one identifier: "en_US" and "en_US.UTF-8" both give
            // 0x0409, and the second is dropped here.
            if (std::find (ids.begin(), ids.end(), id) == ids.end())
                ids.push_back (std::move (id));
        }
    }

    return ids;
}
}

namespace localeServices
{
// Tries the exact pair first, then the language alone. "de_AT.UTF-8" finds 0x0C07 in the table of
// pairs; "pl_PL" has no row there and is built from its primary language.
std::uint16_t langIdForLocaleName (const std::string& localeName)
{
    // Has to come before the table search, because neither "C" nor "POSIX" is a language code
    // there and both would give 0.
    if (isPosixLocale (localeName))
        return englishUnitedStates;

    const auto name = splitLocaleName (localeName);
    const auto primary = primaryFor (name.language);

    if (! primary)
        return 0;

    // An empty territory matches no row, so a bare language falls through to the cases below.
    for (const auto& entry : regionalLanguages)
        if (name.language == entry.language && name.territory == entry.territory)
            return entry.langId;

    // Chinese without a known territory says nothing about the script; it
    // stays the neutral Chinese identifier, which starts the program in English.
    if (name.language == "zh")
        return 0x0004;

    // Sub-language 1 moved up ten bits is 0x0400; with Polish, 0x15, that makes 0x0415. Spanish
    // shows why the pairs are tried first: "es" gives 0x040A here, while "es_ES" has its own
    // 0x0C0A.
    return static_cast<std::uint16_t> ((subLanguageDefault << 10) | *primary);
}

// Takes the values as arguments instead of reading the environment itself; each may be null.
std::uint16_t userDefaultLangId (const char* lcAll, const char* lcMessages, const char* lang)
{
    // The order is the precedence POSIX gives these variables: LC_ALL overrides the category, and
    // LANG is the fallback.
    for (const char* value : { lcAll, lcMessages, lang })
    {
        if (value == nullptr || *value == '\0')
            continue;

        const auto langId = langIdForLocaleName (value);
        // Returns for the first value that is set, even an unknown one. With LC_ALL "xx_YY" and
        // LANG "de_DE" the answer is English, not German, because LANG is never looked at.
        return langId != 0 ? langId : englishUnitedStates;
    }

    return englishUnitedStates;
}

// The sources are simply joined, so a name found in more than one of them appears more than once;
// duplicates are removed later, by identifier.
std::vector<std::string> readInstalledLocaleNames (const std::string& supportedFile,
                                                   const std::string& localeArchive,
                                                   const std::string& localeFolder)
{
    std::vector<std::string> names;
    addLinesOfSupportedList (supportedFile, names);
    addNamesOfLocaleArchive (localeArchive, names);
    addCompiledLocaleFolders (localeFolder, names);
    return names;
}

std::vector<std::string> installedLocaleIds()
{
    // An override replaces the system's list entirely, and none of the locale files are read then.
    if (auto ids = overriddenLocaleIds())
        return std::move (*ids);

    return systemLocaleIds();
}

}

// Calls proc once for each identifier, in list order, on the caller's thread and before returning.
bool winEnumSystemLocales (LocaleEnumProc proc, std::uint32_t flags)
{
    // lcidInstalled is the one flag value answered; anything else is refused without a call to
    // proc.
    if (proc == nullptr || flags != lcidInstalled)
        return false;

    // proc ends the listing early by returning false, which still counts as success. The text it
    // receives belongs to a list that is gone after the loop, so a callback that needs it later
    // must copy it.
    for (const auto& id : localeServices::installedLocaleIds())
        if (! proc (id.c_str()))
            break;

    return true;
}

std::uint16_t winGetUserDefaultLangId()
{
    // The override is returned as it stands and goes before the environment.
    if (const auto langId = localeServices::overriddenUserLangId())
        return *langId;

    // getenv gives null for a variable that is not set, which userDefaultLangId passes over like
    // an empty one.
    return localeServices::userDefaultLangId (std::getenv ("LC_ALL"), std::getenv ("LC_MESSAGES"),
                                              std::getenv ("LANG"));
}
