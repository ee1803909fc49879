// The program's own printf-style formatter for catalogue texts; see FormatText.h.
#include "lang/FormatText.h"

#include <string>

namespace
{
bool isContinuationByte (char c)
{
    // A UTF-8 continuation byte has the top bits 10: in the pair C3 A9, A9 matches and the lead
    // byte C3 does not.
    return (static_cast<unsigned char> (c) & 0xC0) == 0x80;
}

// Largest length <= maxBytes that does not split a UTF-8 sequence of text.
size_t wholeCharacterLength (const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();

    size_t length = maxBytes;

    // text[length] is the first byte to be dropped; while it is a continuation byte, the cut would
    // fall inside a character. For the bytes C3 A9 and a limit of 1, text[1] is A9, so the length
    // goes down to 0.
    while (length > 0 && isContinuationByte (text[length]))
        --length;

    return length;
}

bool isDigit (char c)   { return c >= '0' && c <= '9'; }
}

juce::String formatText (juce::String format, juce::String a, juce::String b, juce::String c, juce::String d)
{
    const std::string arguments[] = { a.toStdString(), b.toStdString(), c.toStdString(), d.toStdString() };
    const std::string source = format.toStdString();

    std::string result;
    size_t nextArgument = 0;
    size_t i = 0;

    // Nothing beyond the budget is kept, so the loop stops once it is passed.
    while (i < source.size() && result.size() <= formatTextMaxBytes)
    {
        if (source[i] != '%')
        {
            result += source[i++];
            continue;
        }

        const size_t start = i++;

        if (i < source.size() && source[i] == '%')
        {
            result += '%';
            ++i;
            continue;
        }

        bool leftAlign = false, zeroPad = false;

        // Flags may come in any order and repeat. A leading 0 is taken here, so "%02s" gives
        // zeroPad and then width 2.
        for (; i < source.size(); ++i)
        {
            const char flag = source[i];
            if (flag == '-')                                   leftAlign = true;
            else if (flag == '0')                              zeroPad = true;
            else if (flag != ' ' && flag != '+' && flag != '#') break;
        }

        size_t width = 0;
        // Clamping at each digit, to one more than the budget, keeps a long run of digits from
        // overflowing.
        for (; i < source.size() && isDigit (source[i]); ++i)
            width = std::min<size_t> (width * 10 + (size_t) (source[i] - '0'), formatTextMaxBytes + 1);

        bool hasPrecision = false;
        size_t precision = 0;

        if (i < source.size() && source[i] == '.')
        {
            // A dot without digits leaves the precision at 0, so "%.s" yields an empty field.
            hasPrecision = true;
            for (++i; i < source.size() && isDigit (source[i]); ++i)
                precision = std::min<size_t> (precision * 10 + (size_t) (source[i] - '0'), formatTextMaxBytes + 1);
        }

        if (i >= source.size() || source[i] != 's')
        {
            // Not a conversion this formatter knows: keep it as text and use no argument.
            const size_t end = std::min (i + 1, source.size());
            // The copy runs from the percent sign through the character that ended the parse, so
            // "%5d" stays whole; std::min covers a format that ends early.
            result.append (source, start, end - start);
            i = end;
            continue;
        }

        ++i;

        // Static, so that the reference below can bind to an empty string without copying an
        // argument.
        static const std::string noArgument;
        const std::string& argument = nextArgument < 4 ? arguments[nextArgument] : noArgument;
        ++nextArgument;

        std::string field = argument.substr (0, hasPrecision ? wholeCharacterLength (argument, precision)
                                                             : argument.size());

        // Padding only ever widens: "7" under "%02s" becomes "07", while "123" is left alone. With
        // both flags set, '-' wins and the fill is spaces.
        if (field.size() < width)
        {
            const size_t padding = width - field.size();

            if (leftAlign)
                field.append (padding, ' ');
            else
                field.insert (0, padding, zeroPad ? '0' : ' ');
        }

        result += field;
    }

    // The last field appended can carry the result past the budget, so the final cut is made here.
    result.resize (wholeCharacterLength (result, formatTextMaxBytes));
    return juce::String::fromUTF8 (result.data(), (int) result.size());
}
