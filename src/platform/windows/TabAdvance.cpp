// GDI's advance of glyph 0, the missing-character glyph of a TrueType or
// OpenType font. The font is made as JUCE makes its Windows typefaces (an
// em-sized HFONT, widths over the cell height), so the width is in the units
// of every other glyph that JUCE lays out.
#include "TabAdvance.h"
#include "JuceLogFont.h"

#include <windows.h>

float tabAdvance (const juce::Font& font)
{
    const auto typeface = font.getTypefacePtr();
    const auto name = typeface != nullptr ? typeface->getName() : font.getTypefaceName();
    const auto style = typeface != nullptr ? typeface->getStyle() : font.getTypefaceStyle();

    HDC dc = CreateCompatibleDC (nullptr);
    if (dc == nullptr)
        return 0.0f;

    LOGFONTW lf = juceLogFont (name.toWideCharPointer(), style.containsIgnoreCase ("Bold"),
                               style.containsIgnoreCase ("Italic"));

    float advance = 0.0f;
    HFONT hfont = CreateFontIndirectW (&lf);
    HGDIOBJ previous = hfont != nullptr ? SelectObject (dc, hfont) : nullptr;

    if (previous != nullptr)
    {
        OUTLINETEXTMETRICW otm {};
        if (GetOutlineTextMetricsW (dc, sizeof (otm), &otm) != 0)
        {
            lf.lfHeight = -(LONG) otm.otmEMSquare;
            if (HFONT emSized = CreateFontIndirectW (&lf))
            {
                SelectObject (dc, emSized);
                DeleteObject (hfont);
                hfont = emSized;
            }
        }

        TEXTMETRICW tm {};
        GLYPHMETRICS gm {};
        const MAT2 identity { { 0, 1 }, { 0, 0 }, { 0, 0 }, { 0, 1 } };

        if (GetTextMetricsW (dc, &tm) && tm.tmHeight > 0
            && GetGlyphOutlineW (dc, 0, GGO_METRICS | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity) != GDI_ERROR)
            advance = (float) gm.gmCellIncX / (float) tm.tmHeight * font.getHeight() * font.getHorizontalScale();

        SelectObject (dc, previous);
    }

    if (hfont != nullptr)
        DeleteObject (hfont);
    DeleteDC (dc);
    return advance;
}
