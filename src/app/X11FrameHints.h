// Tells the X11 window manager which frame a window wants: a border and a
// title, no window menu and no buttons, and moving as the only thing the
// user may do to it (_MOTIF_WM_HINTS).
#pragma once

void askForMoveOnlyX11Frame (void* nativeWindow);
