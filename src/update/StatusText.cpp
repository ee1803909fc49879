/*
 * Formats numbers, status codes and date codes as upper-case hexadecimal text padded with zeros,
 * and puts a region's state into words.
 */
#include "StatusText.h"

#include "UpdateRegion.h"
#include "UpdateStatus.h"

juce::String hexText (juce::int64 value, int digits)
{
    // Padding never cuts: 0x20000 with six digits gives 0x020000, and a longer value keeps all its
    // digits.
    return "0x" + juce::String::toHexString (value).toUpperCase().paddedLeft ('0', digits);
}

juce::String errorIdText (int status)
{
    return hexText (status, 4);
}

juce::String dateCodeText (std::uint32_t code)
{
    return juce::String::toHexString ((juce::int64) code).toUpperCase().paddedLeft ('0', 8);
}

juce::String regionStateText (int state)
{
    switch (state)
    {
        case regionAbsent:   return "not in package";
        case regionChecked:  return "checked";
        case regionToWrite:  return "to write";
        case regionUpToDate: return "up to date";
        default:             return "error " + errorIdText (state);
    }
}
