// Windows: the system's own locale services, behind the same test seam as on
// Linux so that tests can choose the installed locales and the user language.
#include "LocaleServices.h"

#include <windows.h>


namespace
{
// EnumSystemLocalesA passes no context to its callback.
thread_local LocaleEnumProc currentProc = nullptr;

BOOL CALLBACK forwardLocale (LPSTR localeString)
{
    return currentProc != nullptr && currentProc (localeString) ? TRUE : FALSE;
}
}

bool winEnumSystemLocales (LocaleEnumProc proc, std::uint32_t flags)
{
    if (proc == nullptr || flags != lcidInstalled)
        return false;

    if (const auto ids = localeServices::overriddenLocaleIds())
    {
        for (const auto& id : *ids)
            if (! proc (id.c_str()))
                break;

        return true;
    }

    currentProc = proc;
    const auto result = EnumSystemLocalesA (forwardLocale, LCID_INSTALLED);
    currentProc = nullptr;
    return result != FALSE;
}

std::uint16_t winGetUserDefaultLangId()
{
    if (const auto langId = localeServices::overriddenUserLangId())
        return *langId;

    return GetUserDefaultLangID();
}
