// Tells the X11 window manager that a window's size is fixed (equal minimum
// and maximum in WM_NORMAL_HINTS), and keeps it so: JUCE writes the hints
// without their limits whenever it places the window, so the hints are put
// back each time the property changes. Nothing runs while nobody touches them.
#pragma once

#include <memory>

void pinX11WindowSize (void* nativeWindow, int width, int height);

class X11SizeHints
{
public:
    // Pins the hints now and after every change, for as long as this object lives.
    X11SizeHints (void* nativeWindow, int width, int height);
    ~X11SizeHints();

private:
    struct Watch;
    std::unique_ptr<Watch> watch;
};
