// The LOGFONT that JUCE's Windows typeface asks GDI for (an em-sized, 256 px
// outline face). A check of a face asks for the same, so that its answer is
// about the face that will draw.
#pragma once

#include <windows.h>

#include <string>

inline LOGFONTW juceLogFont (const std::wstring& face, bool bold, bool italic)
{
    LOGFONTW font {};
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfOutPrecision = OUT_OUTLINE_PRECIS;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    font.lfQuality = PROOF_QUALITY;
    font.lfItalic = (BYTE) (italic ? TRUE : FALSE);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfHeight = -256;
    face.copy (font.lfFaceName, LF_FACESIZE - 1);
    return font;
}
