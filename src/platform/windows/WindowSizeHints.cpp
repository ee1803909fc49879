// Windows: the window's own style keeps its size.
#include "WindowSizeHints.h"

bool windowSizeHints::needsRepinning()
{
    return false;
}

void windowSizeHints::pin (void*, int, int)
{
}
