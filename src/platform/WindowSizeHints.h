// Keeps a fixed-size window fixed where the windowing system needs telling.
// On X11 JUCE rewrites the size hints without their limits whenever it places
// the window, so the limits are put back now and then; Windows honours the
// window's style and needs nothing.
#pragma once

namespace windowSizeHints
{
/** True where the size must be pinned again from time to time. */
bool needsRepinning();

/** Tells the window manager that nativeWindow is exactly width x height. */
void pin (void* nativeWindow, int width, int height);
}
