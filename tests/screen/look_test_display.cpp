// The screen tests put windows on a bare Xvfb display with no window manager.
// JUCE writes and reads window-manager properties (WM_PROTOCOLS, WM_STATE)
// under atoms that only a window manager creates; without them X refuses the
// request and the process ends. The atoms are created before JUCE first opens
// the display; the connection stays open, because a display server that loses
// its last client resets and forgets its atoms.
#include <X11/Xlib.h>

#include <initializer_list>

namespace
{
Display* const atomKeeper = []
{
    auto* display = XOpenDisplay (nullptr);

    if (display != nullptr)
    {
        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                            "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    return display;
}();
}
