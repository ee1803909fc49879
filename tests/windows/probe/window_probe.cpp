// Prints what Windows knows of its foreground window, for the Wine window
// tests: its title (UTF-8), its style and its extended style (hexadecimal),
// one a line. Wine does not always pass an activation on to the X window
// manager, and the style is Windows' own, so the tests ask Windows itself.
//   window_probe               the three lines
//   window_probe end-session   then asks the window, as Windows does before a
//                              logoff, whether the session may end, and prints
//                              "end-session 1" or "end-session 0"
#include <windows.h>

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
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

    if (window != nullptr && argc > 1 && std::strcmp (argv[1], "end-session") == 0)
    {
        DWORD_PTR answer = 1;
        if (SendMessageTimeoutW (window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer) == 0)
            return 2;
        std::printf ("end-session %d\n", answer != 0 ? 1 : 0);
    }

    std::fflush (stdout);
    return window != nullptr ? 0 : 1;
}
