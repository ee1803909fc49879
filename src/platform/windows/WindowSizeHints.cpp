// Windows: the window's own style keeps its size.
#include "WindowSizeHints.h"

struct WindowSizeHints::Watch
{
};

WindowSizeHints::WindowSizeHints (void*, int, int)
{
}

WindowSizeHints::~WindowSizeHints() = default;
