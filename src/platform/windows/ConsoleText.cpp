/*
 * Writes text and reads the window size for a stream that may be a console or be redirected. Each
 * public function asks consoleHandle first: a handle leads to the Win32 console calls, null to a
 * fallback. Both write and rewindLines flush the stream before that, because console calls bypass
 * stdio's buffer and would overtake text still in it.
 */
#include "ConsoleText.h"

#include <windows.h>
#include <io.h>

namespace
{
HANDLE consoleHandle (std::FILE* stream)
{
    const auto handle = (HANDLE) ::_get_osfhandle (::_fileno (stream));
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which is what tells them from a console.
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode (handle, &mode) ? handle : nullptr;
}
}

namespace consoleText
{
bool isTerminal (std::FILE* stream)
{
    return consoleHandle (stream) != nullptr;
}

int columns (std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    // Both edges are inclusive, so Left 0 and Right 119 give 120 columns.
    if (auto* handle = consoleHandle (stream); handle != nullptr && ::GetConsoleScreenBufferInfo (handle, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void write (std::FILE* stream, const juce::String& text)
{
    std::fflush (stream);

    // The console takes UTF-16 whatever its code page; a file or a pipe gets UTF-8.
    if (auto* handle = consoleHandle (stream))
    {
        const auto wide = text.toWideCharPointer();
        DWORD written = 0;
        ::WriteConsoleW (handle, wide, (DWORD) ::wcslen (wide), &written, nullptr);
        return;
    }

    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

void rewindLines (std::FILE* stream, int lines)
{
    // The console's own cursor call: a console without terminal sequences
    // would print them.
    std::fflush (stream);
    CONSOLE_SCREEN_BUFFER_INFO info {};
    // Clamped at the buffer's top: 5 lines up from row 2 gives row 0.
    if (auto* handle = consoleHandle (stream); handle != nullptr && lines > 0 && ::GetConsoleScreenBufferInfo (handle, &info))
        ::SetConsoleCursorPosition (handle, COORD { 0, (SHORT) juce::jmax (0, info.dwCursorPosition.Y - lines) });
}
}
