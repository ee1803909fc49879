// Prints the title of the Windows foreground window (UTF-8), for the Wine
// window tests: Wine does not always pass the activation on to the X window
// manager, so those tests ask Windows itself which window is in front.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    const HWND window = GetForegroundWindow();
    wchar_t title[512] {};

    if (window != nullptr)
        GetWindowTextW (window, title, 512);

    char utf8[2048] {};
    WideCharToMultiByte (CP_UTF8, 0, title, -1, utf8, (int) sizeof (utf8), nullptr, nullptr);
    std::printf ("%s\n", utf8);
    return window != nullptr ? 0 : 1;
}
