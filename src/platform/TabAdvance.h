// How far a tab advances in a font. No font maps the tab character, so
// FreeType gives it the advance of the font's missing-character glyph and
// Linux draws "Error ID:\t0x0E36" with a gap; GDI gives it no advance at all.
// The screens give every tab this width, the same on both systems.
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The advance of font's missing-character glyph, in pixels of font
    (its height and horizontal scale included). */
float tabAdvance (const juce::Font& font);
