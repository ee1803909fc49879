#include "TabGaps.h"

#include "platform/TabAdvance.h"

void openTabGaps (juce::GlyphArrangement& glyphs, int first, const juce::Font& font)
{
    for (int i = first; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);

        if (glyph.getCharacter() != '\t' || glyph.getRight() - glyph.getLeft() > 0.01f)
            continue;

        const float gap = tabAdvance (font);
        const float left = glyph.getLeft();
        const float baseline = glyph.getBaselineY();

        // JUCE cannot widen a glyph in place: the glyphs from the tab on are
        // laid down again, the tab wider (whitespace, so never drawn) and the
        // rest of its line moved along.
        juce::GlyphArrangement rest;
        for (int j = i + 1; j < glyphs.getNumGlyphs(); ++j)
        {
            juce::PositionedGlyph moved (glyphs.getGlyph (j));
            if (moved.getBaselineY() == baseline)
                moved.moveBy (gap, 0.0f);
            rest.addGlyph (moved);
        }

        glyphs.removeRangeOfGlyphs (i, -1);
        glyphs.addGlyph (juce::PositionedGlyph (font, '\t', 0, left, baseline, gap, true));
        glyphs.addGlyphArrangement (rest);
    }
}
