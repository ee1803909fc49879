// Fuzzes formatText: each catalogue text of every language, and arbitrary
// format strings, with arbitrary argument strings. The result is always valid
// UTF-8 within the buffer the texts were written for.
#include "lang/Catalogue.h"
#include "lang/FormatText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "formatText: %s\n", what);
        std::abort();
    }
}

/** Any text at all: each pair of input bytes picks a character anywhere in
    Unicode (surrogates and zero aside), so multi-byte UTF-8 is common. */
juce::String stringFrom (const std::uint8_t*& data, std::size_t& size)
{
    if (size == 0)
        return {};

    const std::size_t count = std::min<std::size_t> (data[0] % 64, (size - 1) / 2);
    juce::String text;

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto high = data[1 + 2 * i], low = data[2 + 2 * i];
        // The high byte's top bits pick the range: ASCII, two-, three- or four-byte UTF-8.
        juce::juce_wchar c = 0;
        switch (high >> 6)
        {
            case 0:  c = 0x20 + low % 0x5F; break;
            case 1:  c = 0x80 + ((high & 0x3F) << 8 | low) % 0x780; break;
            case 2:  c = 0x800 + (((high & 0x3F) << 8 | low) * 3) % 0xF800; break;
            default: c = 0x10000 + (((high & 0x3F) << 8 | low) * 67) % 0x100000; break;
        }
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        text += juce::String::charToString (c);
    }

    data += 1 + 2 * count;
    size -= 1 + 2 * count;
    return text;
}

/** A format string: printable ASCII from the input, so that conversions,
    flags, widths and precisions all occur, with the odd multi-byte character. */
juce::String formatFrom (const std::uint8_t*& data, std::size_t& size)
{
    if (size == 0)
        return {};

    const std::size_t count = std::min<std::size_t> (data[0], size - 1);
    juce::String text;

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto b = data[1 + i];
        text += b < 0x80 ? juce::String::charToString ((juce::juce_wchar) (0x20 + b % 0x5F))
                         : juce::String::charToString ((juce::juce_wchar) (0x3000 + b));
    }

    data += 1 + count;
    size -= 1 + count;
    return text;
}
}

// libFuzzer calls this once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    const int language = data[0] % (numLanguages + 1);   // numLanguages: a format from the input
    const int slot = data[1] % numTexts;
    data += 2;
    size -= 2;

    juce::String format = language < numLanguages ? textTables[slot][language] : formatFrom (data, size);
    const auto a = stringFrom (data, size);
    const auto b = stringFrom (data, size);
    const auto c = stringFrom (data, size);
    const auto d = stringFrom (data, size);

    const auto result = formatText (format, a, b, c, d);
    const auto utf8 = result.toUTF8();
    const auto bytes = (int) std::strlen (utf8.getAddress());

    require (bytes <= formatTextMaxBytes, "longer than the buffer");
    require (juce::CharPointer_UTF8::isValidString (utf8.getAddress(), bytes + 1), "not valid UTF-8");
    return 0;
}
