// Windows: the window's procedure is wrapped; a close dismisses the open
// popup menus before JUCE's procedure sees it. The procedure it wraps is
// kept in a window property, so the wrapper needs nothing of this object
// and stays sound if something else wraps the window after it.
#include "CloseRequestPastMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

namespace
{
const wchar_t* const wrappedProcedure = L"kvl330.CloseRequestPastMenus";

LRESULT CALLBACK closeFirstDismissesMenus (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto previous = (WNDPROC) GetPropW (window, wrappedProcedure);

    if (previous == nullptr)
        return DefWindowProcW (window, message, wParam, lParam);

    // JUCE ignores both while a menu is modal; dismissing ends the modal
    // state at once, so JUCE then runs its usual close.
    if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xfff0) == SC_CLOSE))
        juce::PopupMenu::dismissAllActiveMenus();

    const auto result = CallWindowProcW (previous, window, message, wParam, lParam);

    if (message == WM_NCDESTROY)
        RemovePropW (window, wrappedProcedure);

    return result;
}
}

struct CloseRequestPastMenus::Hook
{
    HWND window = nullptr;
};

CloseRequestPastMenus::CloseRequestPastMenus (void* nativeWindow)
    : hook (std::make_unique<Hook>())
{
    const auto window = (HWND) nativeWindow;

    if (window == nullptr || ! IsWindow (window) || GetPropW (window, wrappedProcedure) != nullptr)
        return;

    const auto previous = (WNDPROC) GetWindowLongPtrW (window, GWLP_WNDPROC);

    if (previous == nullptr || ! SetPropW (window, wrappedProcedure, (HANDLE) previous))
        return;

    SetWindowLongPtrW (window, GWLP_WNDPROC, (LONG_PTR) &closeFirstDismissesMenus);
    hook->window = window;
}

CloseRequestPastMenus::~CloseRequestPastMenus()
{
    const auto window = hook->window;

    if (window == nullptr || ! IsWindow (window))
        return;

    // Unwrapped only while it is still the outermost procedure; otherwise
    // the wrapper stays and keeps forwarding until the window is destroyed.
    if ((WNDPROC) GetWindowLongPtrW (window, GWLP_WNDPROC) == &closeFirstDismissesMenus)
    {
        SetWindowLongPtrW (window, GWLP_WNDPROC, (LONG_PTR) GetPropW (window, wrappedProcedure));
        RemovePropW (window, wrappedProcedure);
    }
}
