// X11: equal minimum and maximum in WM_NORMAL_HINTS.
#include "WindowSizeHints.h"

#include <cstdint>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool windowSizeHints::needsRepinning()
{
    return true;
}

void windowSizeHints::pin (void* nativeWindow, int width, int height)
{
    // A connection of our own: JUCE keeps its display private.
    static Display* display = XOpenDisplay (nullptr);

    if (display == nullptr || nativeWindow == nullptr || width <= 0 || height <= 0)
        return;

    const auto window = (::Window) (std::uintptr_t) nativeWindow;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;

    long supplied = 0;
    XGetWMNormalHints (display, window, hints, &supplied);

    const bool pinned = (hints->flags & PMinSize) != 0 && (hints->flags & PMaxSize) != 0
                        && hints->min_width == width && hints->max_width == width
                        && hints->min_height == height && hints->max_height == height;
    if (pinned)
    {
        XFree (hints);
        return;
    }

    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints (display, window, hints);
    XFree (hints);
    XFlush (display);
}
