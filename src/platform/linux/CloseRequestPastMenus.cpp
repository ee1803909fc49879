// X11: JUCE takes WM_DELETE_WINDOW whatever is modal; the open list ends
// with the program.
#include "CloseRequestPastMenus.h"

struct CloseRequestPastMenus::Hook
{
};

CloseRequestPastMenus::CloseRequestPastMenus (void*)
{
}

CloseRequestPastMenus::~CloseRequestPastMenus() = default;
