// The identifier format and the test seam of the locale services, the same
// on every system.
#include "LocaleServices.h"

#include <cstdio>
#include <mutex>

namespace
{
// Keeps one process-wide locale override behind a mutex: setting it stores the values and raises a
// flag, and the getters return copies while that flag is up, else nullopt.
std::mutex overrideLock;
bool overrideActive = false;
std::vector<std::string> overrideLocaleIds;
std::uint16_t overrideLangId = 0x0409;
}

namespace localeServices
{
std::string localeIdString (std::uint16_t langId)
{
    // Eight digits and the terminating zero; a 16-bit value always fits, so 0x0409 gives
    // "00000409".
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
    // The language identifier keeps its old value, which the lowered flag hides.
    overrideActive = false;
    overrideLocaleIds.clear();
}

std::optional<std::vector<std::string>> overriddenLocaleIds()
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    // An empty list set as the override still comes back as a value, distinct from nullopt. The
    // copy is made under the lock, so a later change can't disturb the caller's list.
    return overrideActive ? std::optional<std::vector<std::string>> (overrideLocaleIds) : std::nullopt;
}

std::optional<std::uint16_t> overriddenUserLangId()
{
    const std::lock_guard<std::mutex> lock (overrideLock);
    return overrideActive ? std::optional<std::uint16_t> (overrideLangId) : std::nullopt;
}
}
