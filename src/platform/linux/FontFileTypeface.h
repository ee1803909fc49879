// A JUCE typeface that draws one face of a font file through FreeType, read
// from the file by path and face index. FreeType maps the file and reads only
// the tables and glyphs that are used, so a face of a large CJK collection
// costs a little memory instead of a copy of the font; JUCE's own loader
// would need the whole face copied into memory and opens only the first face.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

class FontFileTypeface : public juce::CustomTypeface
{
public:
    ~FontFileTypeface() override;

    // Face faceIndex of file; with emBoxLineHeight the line height is the
    // font's typographic one (the ideographic em box of a CJK font) instead of
    // its hhea ascender and descender. Null when FreeType cannot open the face.
    static juce::Typeface::Ptr open (const juce::File& file, int faceIndex, bool emBoxLineHeight);

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct FreeTypeFace;
    explicit FontFileTypeface (std::unique_ptr<FreeTypeFace>);

    void addKerningFor (juce::juce_wchar character, unsigned int glyphIndex);

    std::unique_ptr<FreeTypeFace> face;

    JUCE_DECLARE_NON_COPYABLE (FontFileTypeface)
};
