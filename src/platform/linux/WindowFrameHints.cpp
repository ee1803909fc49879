// Sets _MOTIF_WM_HINTS once, before the window is mapped; JUCE writes them
// only when it creates the window, so they stay as set here.
#include "WindowFrameHints.h"

#include <cstdint>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// The Motif window manager hints, as window managers read them: five longs.
struct MotifWmHints
{
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
};

constexpr unsigned long hintsFunctions = 1, hintsDecorations = 2;
constexpr unsigned long functionMove = 4;
constexpr unsigned long decorationBorder = 2, decorationTitle = 8;
}

void windowFrameHints::askForMoveOnlyFrame (void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return;

    // A short-lived connection of our own: JUCE keeps its display private.
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    const auto window = (::Window) (std::uintptr_t) nativeWindow;
    const Atom motifHints = XInternAtom (display, "_MOTIF_WM_HINTS", False);

    // JUCE asks for a window menu as well (decoration 16) on every window with a title bar.
    MotifWmHints hints { hintsFunctions | hintsDecorations, functionMove, decorationBorder | decorationTitle, 0, 0 };
    XChangeProperty (display, window, motifHints, motifHints, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*> (&hints), 5);

    // Closing flushes and waits until the server has the property, so it is
    // there before the window is mapped and the window manager frames it.
    XCloseDisplay (display);
}
