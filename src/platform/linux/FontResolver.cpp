// fontconfig ranks the installed fonts for a pattern of family, language,
// weight and slant; the first candidate that is an outline font in a format
// FreeType draws (TrueType or CFF) and covers the language wins. The face is
// read from its file by path and index, collections included.
#include "FontResolver.h"

#include "FontFileTypeface.h"

#include <fontconfig/fontconfig.h>

#include <memory>

JUCE_IMPLEMENT_SINGLETON (FontResolver)

namespace
{
// These let unique_ptr free fontconfig's objects on every way out, including the continue in the
// candidate loop.
struct PatternDeleter { void operator() (FcPattern* p) const noexcept { FcPatternDestroy (p); } };
struct FontSetDeleter { void operator() (FcFontSet* s) const noexcept { FcFontSetDestroy (s); } };
struct LangSetDeleter { void operator() (FcLangSet* s) const noexcept { FcLangSetDestroy (s); } };

using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;
using LangSetPtr = std::unique_ptr<FcLangSet, LangSetDeleter>;

// The pointer looks into the string's own storage, so the string has to outlive the fontconfig
// call that uses it.
const FcChar8* fcText (const juce::String& text)
{
    return reinterpret_cast<const FcChar8*> (text.toRawUTF8());
}

// Takes the first value of a property, or empty text when there is none. The pattern owns the
// characters, so they are copied into a juce::String that outlives the candidate.
juce::String stringOf (FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;

    if (FcPatternGetString (pattern, object, 0, &value) == FcResultMatch && value != nullptr)
        return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (value)));

    return {};
}

int intOf (FcPattern* pattern, const char* object, int fallback)
{
    int value = 0;
    return FcPatternGetInteger (pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

bool isLoadableOutline (FcPattern* font)
{
    FcBool outline = FcFalse;
    const auto format = stringOf (font, FC_FONTFORMAT);

    return FcPatternGetBool (font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline
           && (format == "TrueType" || format == "CFF");
}

// Only an exact answer counts. For zh-tw, a font that lists just zh-cn is reported as differing in
// territory and does not pass. The language set stays the pattern's and is not freed here.
bool coversLanguage (FcPattern* font, const juce::String& language)
{
    FcLangSet* languages = nullptr;

    return FcPatternGetLangSet (font, FC_LANG, 0, &languages) == FcResultMatch
           && FcLangSetHasLang (languages, fcText (language)) == FcLangEqual;
}

FontResolver::Face faceOf (FcPattern* font)
{
    FontResolver::Face face;
    face.file = juce::File (stringOf (font, FC_FILE));
    // The upper bits of the index name an instance of a variable font.
    face.index = intOf (font, FC_INDEX, 0) & 0xFFFF;
    face.family = stringOf (font, FC_FAMILY);
    face.style = stringOf (font, FC_STYLE);
    face.weight = intOf (font, FC_WEIGHT, FC_WEIGHT_REGULAR);
    return face;
}

// The line height is part of the key because one face loaded with each height makes two different
// typefaces. Face 1 of /f/a.ttc gives "/f/a.ttc#1", or "/f/a.ttc#1#em" with the em box.
juce::String keyOf (const FontResolver::Face& face)
{
    return face.file.getFullPathName() + "#" + juce::String (face.index) + (face.emBoxLineHeight ? "#em" : "");
}

// Comparing the beginning takes in tags with a territory, such as zh-tw.
bool isEastAsian (const juce::String& language)
{
    return language.startsWith ("zh") || language.startsWith ("ja") || language.startsWith ("ko");
}
}

FontResolver::~FontResolver()
{
    // Clears JUCE's pointer to the instance, which would otherwise dangle after the object is
    // deleted at shutdown.
    clearSingletonInstance();
}

std::optional<FontResolver::Face> FontResolver::locate (const juce::String& family, const juce::String& language,
                                                       bool bold, bool italic)
{
    // The public methods take the lock and the Unlocked ones expect it to be held; both maps are
    // touched only under it.
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return locateUnlocked (family, language, bold, italic);
}

juce::Typeface::Ptr FontResolver::getTypeface (const Face& face)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);
    return getTypefaceUnlocked (face);
}

juce::Typeface::Ptr FontResolver::resolve (const juce::String& family, const juce::String& language,
                                           bool bold, bool italic)
{
    const std::lock_guard<std::recursive_mutex> guard (lock);

    if (const auto face = locateUnlocked (family, language, bold, italic))
        return getTypefaceUnlocked (*face);

    return nullptr;
}

// Answers from the map when it can, otherwise asks fontconfig and remembers the answer, a failure
// included. A font installed later is therefore not noticed for a request already answered.
std::optional<FontResolver::Face> FontResolver::locateUnlocked (const juce::String& family, const juce::String& language,
                                                               bool bold, bool italic)
{
    // Family names are compared without regard to case: bold SimHei in zh-cn is filed under
    // "simhei|zh-cn|b".
    const auto key = family.toLowerCase() + "|" + language + "|" + (bold ? "b" : "") + (italic ? "i" : "");
    const auto known = located.find (key);

    if (known != located.end())
        return known->second;

    std::optional<Face> found;

    if (FcInit())
    {
        PatternPtr pattern (FcPatternCreate());
        LangSetPtr languages (FcLangSetCreate());
        FcLangSetAdd (languages.get(), fcText (language));

        FcPatternAddString (pattern.get(), FC_FAMILY, fcText (family));
        FcPatternAddLangSet (pattern.get(), FC_LANG, languages.get());
        FcPatternAddInteger (pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger (pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute (pattern.get());

        FcResult result = FcResultNoMatch;
        // FcFalse turns trimming off, so fonts whose characters are all covered by better ranked
        // ones stay in the list and can still win on language.
        FontSetPtr ranked (FcFontSort (nullptr, pattern.get(), FcFalse, nullptr, &result));
        std::optional<Face> firstLoadable;

        for (int i = 0; ranked != nullptr && i < ranked->nfont && ! found; ++i)
        {
            // Merges the ranked font with the request into a new pattern, which is ours to free;
            // the fonts in the ranked set belong to the set.
            PatternPtr candidate (FcFontRenderPrepare (nullptr, pattern.get(), ranked->fonts[i]));

            if (candidate == nullptr || ! isLoadableOutline (candidate.get()))
                continue;

            // The first full match ends the loop through its condition. Until then the best ranked
            // loadable font without the language is held as a reserve.
            if (coversLanguage (candidate.get(), language))
                found = faceOf (candidate.get());
            else if (! firstLoadable)
                firstLoadable = faceOf (candidate.get());
        }

        // Better a font that draws some of the text than none at all.
        if (! found)
            found = firstLoadable;

        // Set after the choice, so the reserve font gets the em box height as well.
        if (found)
            found->emBoxLineHeight = isEastAsian (language);
    }

    located[key] = found;
    return found;
}

juce::Typeface::Ptr FontResolver::getTypefaceUnlocked (const Face& face)
{
    const auto key = keyOf (face);
    const auto known = loaded.find (key);

    if (known != loaded.end())
        return known->second;

    // A face that failed is remembered too (as null), so it is not opened again.
    auto typeface = FontFileTypeface::open (face.file, face.index, face.emBoxLineHeight);
    loaded[key] = typeface;
    return typeface;
}
