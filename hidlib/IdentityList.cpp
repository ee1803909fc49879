// The identity list's parser, shared by both platforms (IdentityList.h).
#include "IdentityList.h"

namespace
{
    // Turns the administrator's text into identities and notes on what was ignored.
    // parseIdentityList takes a line at a time, drops its comment, splits it into words and has
    // the two words parsed separately; an identity with both parts valid goes to addIdentity,
    // which refuses duplicates and a full list. The parsers signal failure with an empty optional
    // and leave the wording of the note to their caller, so one bad line does not stop the rest.
    std::optional<unsigned> hexDigit (char c)
    {
        if (c >= '0' && c <= '9') return (unsigned) (c - '0');
        if (c >= 'a' && c <= 'f') return (unsigned) (c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return (unsigned) (c - 'A' + 10);
        return std::nullopt;
    }

    std::optional<std::uint16_t> parseHex16 (std::string_view text)
    {
        // With exactly four digits the value stays within 0xFFFF, so the cast at the end loses
        // nothing.
        if (text.size() != 4)
            return std::nullopt;

        unsigned value = 0;
        for (char c : text)
        {
            const auto digit = hexDigit (c);
            if (! digit)
                return std::nullopt;
            // "1209" goes 1, 18, 288, 4617, which is 0x1209.
            value = value * 16 + *digit;
        }
        return (std::uint16_t) value;
    }

    // '\r' counts as a space, so that a file with Windows line ends does not carry it into the
    // type number.
    bool isSpace (char c)   { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

    std::vector<std::string_view> words (std::string_view line)
    {
        std::vector<std::string_view> result;
        std::size_t i = 0;
        while (i < line.size())
        {
            while (i < line.size() && isSpace (line[i]))
                ++i;
            const auto start = i;
            while (i < line.size() && ! isSpace (line[i]))
                ++i;
            if (i > start)
                result.push_back (line.substr (start, i - start));
        }
        return result;
    }
}

std::optional<HidIdentity> parseVendorProduct (std::string_view text)
{
    const auto colon = text.find (':');
    if (colon == std::string_view::npos)
        return std::nullopt;

    const auto vendor = parseHex16 (text.substr (0, colon));
    // Only the first colon splits; in "1209:0001:5" the product text is "0001:5", which fails the
    // length check.
    const auto product = parseHex16 (text.substr (colon + 1));
    if (! vendor || ! product || *vendor == 0 || *product == 0)
        return std::nullopt;

    HidIdentity identity;
    identity.vendor = *vendor;
    identity.product = *product;
    return identity;
}

std::optional<std::int32_t> parseTypeNumber (std::string_view text)
{
    // 2147483647 has ten digits, and ten digits always fit a long long, so the range check below
    // sees the true value. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return std::nullopt;

    long long value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }

    if (value <= 0 || value > 2147483647LL)
        return std::nullopt;
    return (std::int32_t) value;
}

void addIdentity (IdentityList& list, const HidIdentity& identity, const std::string& where)
{
    for (auto& known : list.identities)
    {
        // The type is not compared: after "1209:0001 402", a line "1209:0001 403" is ignored and
        // 402 stays.
        if (known.sameDevice (identity))
        {
            list.notes.push_back (where + ": this vendor and product are listed already; ignored");
            return;
        }
    }

    if (list.identities.size() >= maxHidIdentities)
    {
        list.notes.push_back (where + ": more than " + std::to_string (maxHidIdentities) + " identities; ignored");
        return;
    }

    list.identities.push_back (identity);
}

IdentityList parseIdentityList (std::string_view text)
{
    IdentityList list;
    int lineNumber = 0;

    while (! text.empty())
    {
        // Counted before blank and comment lines are skipped, so the notes give the line as an
        // editor shows it.
        ++lineNumber;
        const auto end = text.find ('\n');
        auto line = text.substr (0, end);
        // A last line without a newline leaves end at npos; substr above then took all the rest,
        // and the empty text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);

        if (const auto hash = line.find ('#'); hash != std::string_view::npos)
            line = line.substr (0, hash);

        const auto parts = words (line);
        if (parts.empty())
            continue;

        const auto where = "line " + std::to_string (lineNumber);
        auto identity = parts.size() == 2 ? parseVendorProduct (parts[0]) : std::nullopt;
        const auto type = parts.size() == 2 ? parseTypeNumber (parts[1]) : std::nullopt;

        if (! identity || ! type)
        {
            list.notes.push_back (where + ": not \"VVVV:PPPP TYPE\" (hex IDs other than 0000, a decimal type from 1); ignored");
            continue;
        }

        // parseVendorProduct left the type at 0, which stands for no device, so it is filled in
        // before the identity is listed.
        identity->type = *type;
        addIdentity (list, *identity, where);
    }

    return list;
}
