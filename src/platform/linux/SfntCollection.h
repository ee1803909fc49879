// Reads one font out of a font file for JUCE's FreeType loader, which always
// opens the first face of the data it is given: a face of a TrueType/OpenType
// collection (.ttc) is rebuilt as a standalone font file in memory. Also
// adjusts the line height a font declares, which JUCE sizes glyphs by.
#pragma once

#include <juce_core/juce_core.h>

namespace SfntCollection
{
// The font data of face faceIndex of file, as a standalone sfnt: the face's
// table directory and tables copied into a new file with fresh offsets. A file
// that is not a collection is answered whole for face 0. Empty when the file
// cannot be read, is malformed, or has no such face.
juce::MemoryBlock loadFace (const juce::File& file, int faceIndex);

// Makes the font's line height (hhea ascender and descender, which FreeType
// and so JUCE size glyphs by) its typographic one from the OS/2 table. For
// CJK fonts that is the ideographic em box. False, and the font unchanged,
// when either table is missing or too short.
bool useTypographicLineHeight (juce::MemoryBlock& font);
}
