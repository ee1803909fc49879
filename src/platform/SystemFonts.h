// The fonts a language is drawn in. The catalogue names a Windows font for
// each language; the system may lack it, or map its name to a face without
// the language's glyphs.
//
// Windows (GDI, which JUCE uses in mingw builds) draws a string from one face
// with no glyph fallback, so a language keeps its catalogue font only where
// that face is installed and has every glyph the language needs; otherwise a
// base font that ships with every Windows 7 to 11 stands in.
//
// Linux has none of the catalogue's fonts and keeps their names: each request
// is resolved to an installed font that covers the language (see
// linux/FontResolver).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace systemFonts
{
/** The family that the language with that catalogue index is drawn in:
    catalogueFamily where the system draws every character of text with it,
    else the first of the system's own fonts for that language that does,
    else catalogueFamily. It asks the system on every call; keep the answer. */
juce::String familyForLanguage (const juce::String& catalogueFamily, int language, const juce::String& text);

/** The typeface for family in the language with that catalogue index, or
    null to let JUCE find the family by its name. */
juce::Typeface::Ptr resolve (const juce::String& family, int language, bool bold, bool italic);
}
