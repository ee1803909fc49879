// Glyphs are loaded unscaled and unhinted and kept as outlines scaled to the
// line height, which is how JUCE sizes every typeface, so text drawn through
// this class measures and looks as it does through JUCE's own FreeType loader.
#include "FontFileTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

// Owns the FreeType library and the face opened in it. Either may still be null when open() gives
// up halfway, and the destructor allows for that.
struct FontFileTypeface::FreeTypeFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float ascender = 0, descender = 0;   // font units; the line height is their difference

    ~FreeTypeFace()
    {
        // The face goes first, because closing the library frees the faces that belong to it.
        if (face != nullptr)     FT_Done_Face (face);
        if (library != nullptr)  FT_Done_FreeType (library);
    }

    // The divisor of every scaling here; open() turns away a face where it is not above 0.
    float height() const noexcept  { return ascender - descender; }
};

namespace
{
// FreeType's outline walk, turned into a JUCE path in line-height units with y pointing down.
struct OutlineWriter
{
    juce::Path& path;
    float scale;
    bool open = false;

    // FreeType's y points up and JUCE's down, hence the minus. With ascender 800 and descender
    // -200 the scale is 1/1000, and the point (500, 700) becomes (0.5, -0.7).
    juce::Point<float> point (const FT_Vector* v) const { return { (float) v->x * scale, (float) v->y * -scale }; }

    static OutlineWriter& of (void* user) { return *static_cast<OutlineWriter*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& w = of (user);
        // FreeType reports no end of a contour, so the start of the next one closes the last. The
        // final contour has no successor and is closed in loadGlyphIfPossible.
        if (w.open)
            w.path.closeSubPath();
        w.path.startNewSubPath (w.point (to));
        w.open = true;
        // Zero lets the walk go on; another value from a callback would end it as an error.
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& w = of (user);
        w.path.lineTo (w.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& w = of (user);
        w.path.quadraticTo (w.point (control), w.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& w = of (user);
        w.path.cubicTo (w.point (control1), w.point (control2), w.point (to));
        return 0;
    }
};
}

FontFileTypeface::FontFileTypeface (std::unique_ptr<FreeTypeFace> opened)
    : face (std::move (opened))
{
    auto* ft = face->face;
    // JUCE wants the ascent as a share of the line height: 800 of 1000 units gives 0.8.
    setCharacteristics (juce::String (juce::CharPointer_UTF8 (ft->family_name != nullptr ? ft->family_name : "")),
                        juce::String (juce::CharPointer_UTF8 (ft->style_name != nullptr ? ft->style_name : "")),
                        face->ascender / face->height(), L' ');
}

FontFileTypeface::~FontFileTypeface() = default;

juce::Typeface::Ptr FontFileTypeface::open (const juce::File& file, int faceIndex, bool emBoxLineHeight)
{
    if (faceIndex < 0 || ! file.existsAsFile())
        return nullptr;

    auto opened = std::make_unique<FreeTypeFace>();

    // The steps depend on each other from left to right. When one fails, the early return destroys
    // opened, which releases whatever was already made.
    if (FT_Init_FreeType (&opened->library) != 0
        || FT_New_Face (opened->library, file.getFullPathName().toRawUTF8(), faceIndex, &opened->face) != 0
        || ! FT_IS_SCALABLE (opened->face) || opened->face->family_name == nullptr)
        return nullptr;

    opened->ascender = (float) opened->face->ascender;
    opened->descender = (float) opened->face->descender;

    if (emBoxLineHeight)
    {
        // Version 0xFFFF is how FreeType marks a font without a usable OS/2 table. Such a font, or
        // one whose typographic height is not positive, keeps the ascender and descender set
        // above.
        if (auto* os2 = static_cast<const TT_OS2*> (FT_Get_Sfnt_Table (opened->face, FT_SFNT_OS2));
            os2 != nullptr && os2->version != 0xFFFF && os2->sTypoAscender - os2->sTypoDescender > 0)
        {
            opened->ascender = (float) os2->sTypoAscender;
            opened->descender = (float) os2->sTypoDescender;
        }
    }

    if (opened->height() <= 0)
        return nullptr;

    return new FontFileTypeface (std::move (opened));
}

// JUCE calls this for a character the typeface does not hold yet. The glyph added here is kept by
// the base class, so each character is normally converted once.
bool FontFileTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* ft = face->face;
    const auto glyphIndex = FT_Get_Char_Index (ft, (FT_ULong) character);

    // FT_LOAD_NO_SCALE leaves coordinates in font units, the same units as the ascender and
    // descender, so no pixel size has to be set on the face.
    if (FT_Load_Glyph (ft, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
        || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const float scale = 1.0f / face->height();
    juce::Path shape;
    OutlineWriter writer { shape, scale };

    FT_Outline_Funcs funcs {};
    funcs.move_to = OutlineWriter::moveTo;
    funcs.line_to = OutlineWriter::lineTo;
    funcs.conic_to = OutlineWriter::conicTo;
    funcs.cubic_to = OutlineWriter::cubicTo;

    if (FT_Outline_Decompose (&ft->glyph->outline, &funcs, &writer) != 0)
        return false;

    if (writer.open)
        shape.closeSubPath();

    // The glyph must be added before its kerning, because JUCE stores a pair with the glyph of its
    // left character. An advance of 600 units in a height of 1000 is stored as 0.6.
    addGlyph (character, shape, (float) ft->glyph->metrics.horiAdvance * scale);

    if (FT_HAS_KERNING (ft))
        addKerningFor (character, glyphIndex);

    return true;
}

// Tries the new glyph as the left half of a pair with every character the font maps. This costs
// one walk of the character map per loaded glyph, and only pairs with an offset are stored.
void FontFileTypeface::addKerningFor (juce::juce_wchar character, unsigned int glyphIndex)
{
    auto* ft = face->face;
    FT_UInt rightGlyph = 0;

    // FreeType sets the glyph index to 0 when the character map is exhausted, which ends the walk.
    for (auto right = FT_Get_First_Char (ft, &rightGlyph); rightGlyph != 0; right = FT_Get_Next_Char (ft, right, &rightGlyph))
    {
        FT_Vector kerning {};

        if (FT_Get_Kerning (ft, glyphIndex, rightGlyph, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
            addKerningPair (character, (juce::juce_wchar) right, (float) kerning.x / face->height());
    }
}
