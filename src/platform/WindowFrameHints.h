// Asks for the frame the window wants: a border and a title, no window menu
// and no buttons, and moving as the only thing the user may do to it. On
// X11 that is _MOTIF_WM_HINTS, where JUCE asks for a window menu as well;
// on Windows the window's own style already says it.
#pragma once

namespace windowFrameHints
{
void askForMoveOnlyFrame (void* nativeWindow);
}
