// The Windows identity list: one REG_DWORD value per identity under
// HKLM\SOFTWARE\KVL-330\Device Library\HID Devices, named "1209:0001" and
// holding the type number. HKLM\SOFTWARE only administrators may change; the
// 64-bit view is read by both builds, so one list serves both. The user's
// own hive is never read.
#include "IdentityList.h"

#include <windows.h>

namespace
{
    constexpr const wchar_t* listKey = L"SOFTWARE\\KVL-330\\Device Library\\HID Devices";
    constexpr DWORD maxValues = 256;

    std::string narrow (const wchar_t* text, DWORD length)
    {
        std::string result;
        for (DWORD i = 0; i < length; ++i)
            result += (text[i] > 0 && text[i] < 0x80) ? (char) text[i] : '?';
        return result;
    }
}

IdentityList readInstalledIdentities()
{
    IdentityList list;
    HKEY key = nullptr;

    if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, listKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return list;   // no key, no list: the default

    for (DWORD index = 0; index < maxValues; ++index)
    {
        wchar_t name[64];
        DWORD nameLength = 64;
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        const auto result = RegEnumValueW (key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*> (&value), &size);

        if (result == ERROR_NO_MORE_ITEMS)
            break;

        const auto shown = result == ERROR_MORE_DATA && nameLength >= 64 ? std::string ("a long name") : "\"" + narrow (name, nameLength) + "\"";
        const auto where = std::string ("HKLM\\SOFTWARE\\KVL-330\\Device Library\\HID Devices value ") + shown;

        if (result != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        {
            list.notes.push_back (where + ": not a REG_DWORD type number; ignored");
            continue;
        }

        auto identity = parseVendorProduct (narrow (name, nameLength));
        if (! identity || value == 0 || value > 0x7fffffffu)
        {
            list.notes.push_back (where + ": not \"VVVV:PPPP\" (hex IDs other than 0000) with a type from 1; ignored");
            continue;
        }

        identity->type = (std::int32_t) value;
        addIdentity (list, *identity, where);
    }

    RegCloseKey (key);
    return list;
}

const char* installedIdentityListPlace()
{
    return "HKLM\\SOFTWARE\\KVL-330\\Device Library\\HID Devices";
}
