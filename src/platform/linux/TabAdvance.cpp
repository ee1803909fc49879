// FreeType already measures a tab as the missing-character glyph.
#include "TabAdvance.h"

float tabAdvance (const juce::Font& font)
{
    return font.getStringWidthFloat ("\t");
}
