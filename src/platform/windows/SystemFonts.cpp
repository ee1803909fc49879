// Which installed face draws a language on Windows. GDI answers a face name it
// does not have with a substitute (a Latin face, for SimHei on a Western
// Windows), and JUCE's GDI typeface leaves out every character its one face
// lacks, so a family is taken only when the system enumerates it under that
// name and it has a glyph for every character the language shows.
#include "SystemFonts.h"
#include "JuceLogFont.h"

#include <windows.h>

#include <string>
#include <vector>

namespace
{
// Base fonts of every Windows 7 to 11 that draw each catalogue language,
// by language index (Yu Gothic is not on Windows 7).
const std::vector<std::wstring>& baseFontsFor (int language)
{
    static const std::vector<std::wstring> simplifiedChinese { L"Microsoft YaHei" };
    static const std::vector<std::wstring> traditionalChinese { L"Microsoft JhengHei" };
    static const std::vector<std::wstring> korean { L"Malgun Gothic" };
    static const std::vector<std::wstring> japanese { L"Meiryo", L"MS Gothic" };
    static const std::vector<std::wstring> latinAndCyrillic { L"Tahoma", L"Segoe UI" };

    switch (language)
    {
        case 8:  return simplifiedChinese;
        case 9:  return traditionalChinese;
        case 10: return korean;
        case 11: return japanese;
        default: return latinAndCyrillic;
    }
}

int CALLBACK noteFamily (const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*> (found) = true;
    return 0;
}

// EnumFontFamiliesExW knows a family by its English and its localised name,
// and never by a substitute's.
bool isInstalled (HDC dc, const std::wstring& family)
{
    LOGFONTW query {};
    query.lfCharSet = DEFAULT_CHARSET;
    family.copy (query.lfFaceName, LF_FACESIZE - 1);

    bool found = false;
    EnumFontFamiliesExW (dc, &query, noteFamily, reinterpret_cast<LPARAM> (&found), 0);
    return found;
}

bool hasEveryGlyph (HDC dc, const std::wstring& family, const std::wstring& characters)
{
    const LOGFONTW font = juceLogFont (family, false, false);
    const HFONT handle = CreateFontIndirectW (&font);

    if (handle == nullptr)
        return false;

    const HGDIOBJ previous = SelectObject (dc, handle);
    std::vector<WORD> glyphs (characters.size());
    const bool answered = GetGlyphIndicesW (dc, characters.c_str(), (int) characters.size(), glyphs.data(),
                                            GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    SelectObject (dc, previous);
    DeleteObject (handle);

    if (! answered)
        return false;

    for (const auto glyph : glyphs)
        if (glyph == 0xFFFF)
            return false;

    return true;
}

// Line feeds and tabs are laid out, not drawn: no face has glyphs for them.
std::wstring drawnCharacters (const juce::String& text)
{
    std::wstring characters;

    // UTF-16 code units, as GetGlyphIndicesW takes them.
    for (const wchar_t* unit = text.toWideCharPointer(); *unit != 0; ++unit)
        if (*unit >= 0x20)
            characters += *unit;

    return characters;
}

bool draws (HDC dc, const std::wstring& family, const std::wstring& characters)
{
    return isInstalled (dc, family) && hasEveryGlyph (dc, family, characters);
}
}

juce::String systemFonts::familyForLanguage (const juce::String& catalogueFamily, int language, const juce::String& text)
{
    const HDC dc = CreateCompatibleDC (nullptr);

    if (dc == nullptr)
        return catalogueFamily;

    const auto characters = drawnCharacters (text);
    juce::String chosen = catalogueFamily;

    if (! draws (dc, catalogueFamily.toWideCharPointer(), characters))
    {
        for (const auto& family : baseFontsFor (language))
        {
            if (draws (dc, family, characters))
            {
                chosen = juce::String (family.c_str());
                break;
            }
        }
    }

    DeleteDC (dc);
    return chosen;
}

juce::Typeface::Ptr systemFonts::resolve (const juce::String&, int, bool, bool)
{
    return nullptr;
}
