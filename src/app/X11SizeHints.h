// Tells the X11 window manager that a window's size is fixed (equal minimum
// and maximum in WM_NORMAL_HINTS).
#pragma once

void pinX11WindowSize (void* nativeWindow, int width, int height);
