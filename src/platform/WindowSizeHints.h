// Keeps a fixed-size window fixed where the windowing system needs telling.
// On X11 JUCE writes the size hints without their limits whenever it places
// the window, so the limits are put back each time the property changes
// (nothing runs while nobody touches them). Windows honours the window's
// style and needs nothing.
#pragma once

#include <memory>

class WindowSizeHints
{
public:
    // Pins the size now and after every change, for as long as this object lives.
    WindowSizeHints (void* nativeWindow, int width, int height);
    ~WindowSizeHints();

private:
    struct Watch;
    std::unique_ptr<Watch> watch;

    WindowSizeHints (const WindowSizeHints&) = delete;
    WindowSizeHints& operator= (const WindowSizeHints&) = delete;
};
