// The library's log lines (LibraryLog.h).
#include "LibraryLog.h"

#include <cstdio>

#ifdef _WIN32
 #include <windows.h>
#endif

// Builds the prefixed line once, so that stderr, flushed at once, and the Windows debugger get
// identical text.
void libraryLog (const std::string& line)
{
    const auto text = "kvl330hid: " + line + "\n";
    std::fputs (text.c_str(), stderr);
    std::fflush (stderr);
#ifdef _WIN32
    OutputDebugStringA (text.c_str());
#endif
}
