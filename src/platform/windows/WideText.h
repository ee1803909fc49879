// Windows: text between the UTF-8 the program keeps and the UTF-16 that the
// wide Win32 calls take, written once for every service of this folder.
#pragma once

#include <string>

/** UTF-16 of UTF-8 text; empty when the text is empty or not valid UTF-8,
    so that a damaged path never names another file. */
std::wstring wideFromUtf8 (const std::string& text);

/** UTF-8 of UTF-16 text (length units of it, or up to its terminator when -1). */
std::string utf8FromWide (const wchar_t* text, int length = -1);
inline std::string utf8FromWide (const std::wstring& text)   { return utf8FromWide (text.c_str(), (int) text.size()); }
