// The plain texts of the status word, written once for every part that shows one.
#include "status/StatusText.h"

#include "status/UpdateStatus.h"

juce::String hexText (juce::int64 value, int digits)
{
    // The prefix is joined after the upper-casing, so its x stays small; padding only adds zeros,
    // so a longer number is never cut.
    return "0x" + juce::String::toHexString (value).toUpperCase().paddedLeft ('0', digits);
}

juce::String errorIdText (int status)
{
    return hexText (status, 4);
}

juce::String dateCodeText (std::uint32_t code)
{
    // The code is unsigned, so widening it adds no sign digits: 0x80000000 stays eight digits
    // long.
    return juce::String::toHexString ((juce::int64) code).toUpperCase().paddedLeft ('0', 8);
}

juce::String statusName (int status)
{
    // A range test: 0xE06 also comes out as an ID, though no enumerator has it.
    if (isError (status))
        return errorIdText (status);

    switch (status)
    {
        case statusIdle:          return "idle";
        case statusReady:         return "ready";
        case statusBegin:         return "begin";
        case statusBlockStart:    return "block start";
        case statusBlockData:     return "block data";
        case statusBlockChecksum: return "block checksum";
        case statusBlockStatus:   return "block status";
        case statusDone:          return "done";
        // A value with no name, such as 8, appears in decimal.
        default:                  return juce::String (status);
    }
}
