/*
 * Each direction converts in two passes: the first asks for the length with no buffer, the second
 * fills a string of exactly that size. Empty input and a failed first pass give an empty string.
 */
#include "WideText.h"

#include <windows.h>

std::wstring wideFromUtf8 (const std::string& text)
{
    if (text.empty())
        return {};

    const int length = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int) text.size(), nullptr, 0);

    if (length <= 0)
        return {};

    std::wstring wide ((size_t) length, L'\0');
    MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int) text.size(), wide.data(), length);
    return wide;
}

std::string utf8FromWide (const wchar_t* text, int length)
{
    if (text == nullptr || length == 0)
        return {};

    // With length -1, "abc" measures 4 bytes and comes back as 3.
    const int size = WideCharToMultiByte (CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);

    if (size <= 0)
        return {};

    std::string result ((size_t) size, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);

    // A length of -1 counts the terminator too.
    if (length < 0 && ! result.empty() && result.back() == '\0')
        result.pop_back();

    return result;
}
