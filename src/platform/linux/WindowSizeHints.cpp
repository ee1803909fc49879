// X11: the size hints, pinned again whenever their property changes.
#include "WindowSizeHints.h"

// JUCE's own display connection, to wait until the server has its window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// A connection of our own: JUCE keeps its display private.
Display* ownDisplay()
{
    static Display* display = XOpenDisplay (nullptr);
    return display;
}

// Equal minimum and maximum in WM_NORMAL_HINTS.
void pinX11WindowSize (void* nativeWindow, int width, int height)
{
    auto* display = ownDisplay();

    if (display == nullptr || nativeWindow == nullptr || width <= 0 || height <= 0)
        return;

    const auto window = (::Window) (std::uintptr_t) nativeWindow;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;

    long supplied = 0;
    XGetWMNormalHints (display, window, hints, &supplied);

    // Writing only when something differs keeps our own change event from
    // starting another write.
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
}

struct WindowSizeHints::Watch
{
    ::Window window = 0;
    int width = 0, height = 0;
    int fd = -1;

    // Our connection only hears about the windows it watches, so every
    // property event is for this window; the hints are checked on each.
    // Events that a round trip of the pinning read into Xlib's queue would
    // not make the descriptor readable again, so the queue is emptied until
    // a check finds nothing more.
    void readEvents()
    {
        auto* display = ownDisplay();

        while (XPending (display) > 0)
        {
            bool hintsChanged = false;

            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);

                if (event.type == PropertyNotify && event.xproperty.window == window
                    && event.xproperty.atom == XA_WM_NORMAL_HINTS)
                    hintsChanged = true;
            }

            if (hintsChanged)
                pinX11WindowSize ((void*) (std::uintptr_t) window, width, height);
        }
    }
};

WindowSizeHints::WindowSizeHints (void* nativeWindow, int width, int height)
{
    auto* display = ownDisplay();

    if (display == nullptr || nativeWindow == nullptr)
        return;

    // JUCE creates the window and writes its first hints on its own
    // connection; until the server has done both, this one would not find
    // the window (and could not watch it).
    if (auto* juceDisplay = juce::XWindowSystem::getInstance()->getDisplay())
        XSync (juceDisplay, False);

    watch = std::make_unique<Watch>();
    watch->window = (::Window) (std::uintptr_t) nativeWindow;
    watch->width = width;
    watch->height = height;
    watch->fd = ConnectionNumber (display);

    XSelectInput (display, watch->window, PropertyChangeMask);
    pinX11WindowSize (nativeWindow, width, height);
    XFlush (display);

    juce::LinuxEventLoop::registerFdCallback (watch->fd, [w = watch.get()] (int) { w->readEvents(); });
    watch->readEvents();
}

WindowSizeHints::~WindowSizeHints()
{
    if (watch == nullptr)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (watch->fd);

    if (auto* display = ownDisplay())
    {
        XSelectInput (display, watch->window, NoEventMask);
        XFlush (display);
    }
}
