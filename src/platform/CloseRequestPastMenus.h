// Lets a close request to the window through while the language list is
// open. On Windows JUCE drops a close (WM_CLOSE, and the SC_CLOSE that Alt+F4,
// the taskbar and Wine's window-manager close send) while a modal component
// blocks the window, and an open popup menu is one: the request would be
// lost. The menus are dismissed first, and JUCE then handles the close as
// it would with no list open, so the window's own close rules still apply.
// X11 hands JUCE the close whatever is modal; nothing is needed there.
#pragma once

#include <memory>

class CloseRequestPastMenus
{
public:
    // For as long as this object lives; the window must outlive it.
    explicit CloseRequestPastMenus (void* nativeWindow);
    ~CloseRequestPastMenus();

private:
    struct Hook;
    std::unique_ptr<Hook> hook;

    CloseRequestPastMenus (const CloseRequestPastMenus&) = delete;
    CloseRequestPastMenus& operator= (const CloseRequestPastMenus&) = delete;
};
