// printf-style formatting of a catalogue text with up to four string
// arguments. Every conversion takes a string; the zero padding of "%02s" and
// "%04s" is done here, so it does not depend on what the C library does with
// a 0 flag on a string conversion.
#pragma once

#include <juce_core/juce_core.h>

/** Longest result in bytes of UTF-8; the texts were written for a 256-byte buffer. */
constexpr int formatTextMaxBytes = 255;

/** Formats the UTF-8 bytes of format with the arguments a to d, consumed in order.
    Conversions: %s with the flags '-' (pad on the right), '0' (pad on the left with
    '0'), ' ', '+' and '#' (no effect on a string), a width and a precision counted in
    bytes; "%%" gives one percent sign. A conversion past the fourth takes an empty
    string; anything that is not a conversion is copied as it stands. A result longer
    than formatTextMaxBytes is cut at the last whole UTF-8 character that fits. */
juce::String formatText (juce::String format, juce::String a = {}, juce::String b = {},
                         juce::String c = {}, juce::String d = {});
