// Tabs in a laid-out message, drawn as gaps. "Error ID:\t0x0E36" keeps its
// tab, but GDI gives a tab no advance, so on Windows the ID would touch the
// colon. A tab that was laid out with no width gets the advance that Linux's
// FreeType gives it (see platform/TabAdvance.h); the rest of its line moves
// along. Tabs that have a width, as on Linux, are left as they are.
#pragma once

#include <juce_graphics/juce_graphics.h>

/** Widens the zero-width tabs among glyphs from index first on, laid out in font. */
void openTabGaps (juce::GlyphArrangement& glyphs, int first, const juce::Font& font);
