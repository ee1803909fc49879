// Which HID devices are KVL-330s. The library knows no USB identity of its
// own: it opens only devices whose vendor and product IDs an administrator
// listed, each with the type number HID_GetDeviceType then answers. Linux
// reads a root-owned file (linux/IdentityFile.cpp), Windows a value per
// identity under HKLM (windows/IdentityRegistry.cpp); both go through the
// parser here. An empty list means no real HID device is ever opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HidIdentity
{
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::int32_t type = 0;

    bool sameDevice (const HidIdentity& other) const noexcept
    {
        return vendor == other.vendor && product == other.product;
    }
};

struct IdentityList
{
    std::vector<HidIdentity> identities;
    /** What was ignored and why, one line each, for the library's log. */
    std::vector<std::string> notes;
};

/** More identities than this are ignored: each one costs an enumeration. */
constexpr std::size_t maxHidIdentities = 64;

/** "1209:0001": four hex digits, a colon, four hex digits; neither ID may be 0,
    which hidapi's enumeration takes as "any". The vendor and product only. */
std::optional<HidIdentity> parseVendorProduct (std::string_view text);

/** A type number in decimal, 1 to 2147483647 (0 is "no device"). */
std::optional<std::int32_t> parseTypeNumber (std::string_view text);

/** Adds the identity unless the list already has that vendor and product or
    is full; a note says why when it does not. */
void addIdentity (IdentityList& list, const HidIdentity& identity, const std::string& where);

/** The list file's text: one identity a line, "1209:0001 402"; "#" starts a
    comment; a bad line is ignored with a note naming it. */
IdentityList parseIdentityList (std::string_view text);

/** The list as installed on this machine (the administrator's place). */
IdentityList readInstalledIdentities();

/** Where the installed list is, for the log and the README's words. */
const char* installedIdentityListPlace();
