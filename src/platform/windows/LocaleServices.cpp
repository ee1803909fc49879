// Windows: the system's own locale services, behind the same test seam as on
// Linux so that tests can choose the installed locales and the user language.
#include "LocaleServices.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace
{
std::mutex overrideLock;
bool overrideActive = false;
std::vector<std::string> overrideLocaleIds;
std::uint16_t overrideLangId = 0x0409;

// EnumSystemLocalesA passes no context to its callback.
thread_local LocaleEnumProc currentProc = nullptr;

BOOL CALLBACK forwardLocale (LPSTR localeString)
{
    return currentProc != nullptr && currentProc (localeString) ? TRUE : FALSE;
}
}

namespace LocaleServices
{
std::string localeIdString (std::uint16_t langId)
{
    char text[9];
    std::snprintf (text, sizeof (text), "%08X", static_cast<unsigned int> (langId));
    return text;
}

void overrideForTesting (std::vector<std::string> localeIds, std::uint16_t userLangId)
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    overrideActive = true;
    overrideLocaleIds = std::move (localeIds);
    overrideLangId = userLangId;
}

void clearOverrideForTesting()
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    overrideActive = false;
    overrideLocaleIds.clear();
}
}

bool winEnumSystemLocales (LocaleEnumProc proc, std::uint32_t flags)
{
    if (proc == nullptr || flags != lcidInstalled)
        return false;

    {
        std::unique_lock<std::mutex> lock (overrideLock);

        if (overrideActive)
        {
            const auto ids = overrideLocaleIds;
            lock.unlock();

            for (const auto& id : ids)
                if (! proc (id.c_str()))
                    break;

            return true;
        }
    }

    currentProc = proc;
    const auto result = EnumSystemLocalesA (forwardLocale, LCID_INSTALLED);
    currentProc = nullptr;
    return result != FALSE;
}

std::uint16_t winGetUserDefaultLangId()
{
    {
        const std::lock_guard<std::mutex> lock (overrideLock);

        if (overrideActive)
            return overrideLangId;
    }

    return GetUserDefaultLangID();
}
