// The typeface that draws a catalogue font in a language. Windows has the
// catalogue's fonts and finds them by name; Linux has none of them, so an
// installed font that covers the language stands in (see linux/FontResolver).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace systemFonts
{
/** The typeface for family in the language with that catalogue index, or
    null to let JUCE find the family by its name. */
juce::Typeface::Ptr resolve (const juce::String& family, int language, bool bold, bool italic);
}
