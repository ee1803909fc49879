// Prints what Windows knows of its foreground window, for the Wine window
// tests: its title (UTF-8), its style and its extended style (hexadecimal),
// one a line. Wine does not always pass an activation on to the X window
// manager, and the style is Windows' own, so the tests ask Windows itself.
#include <windows.h>

#include <cstdio>

int main()
{
    const HWND window = GetForegroundWindow();
    wchar_t title[512] {};

    if (window != nullptr)
        GetWindowTextW (window, title, 512);

    char utf8[2048] {};
    WideCharToMultiByte (CP_UTF8, 0, title, -1, utf8, (int) sizeof (utf8), nullptr, nullptr);
    std::printf ("%s\n%08lx\n%08lx\n", utf8,
                 window != nullptr ? (unsigned long) GetWindowLongW (window, GWL_STYLE) : 0ul,
                 window != nullptr ? (unsigned long) GetWindowLongW (window, GWL_EXSTYLE) : 0ul);
    return window != nullptr ? 0 : 1;
}
