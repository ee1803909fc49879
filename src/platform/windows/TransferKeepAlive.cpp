// Windows: ES_SYSTEM_REQUIRED with ES_CONTINUOUS keeps the machine awake until
// the same thread clears it; a shutdown block reason makes Windows list the
// program, with the text, when the user logs off or shuts down, while the
// window's answer to WM_QUERYENDSESSION (see the application) refuses.
#include "TransferKeepAlive.h"

#include <windows.h>

TransferKeepAlive::TransferKeepAlive (void* nativeWindow, const juce::String& reason)
    : window (nativeWindow)
{
    SetThreadExecutionState (ES_CONTINUOUS | ES_SYSTEM_REQUIRED);

    if (window != nullptr)
        ShutdownBlockReasonCreate ((HWND) window, reason.toWideCharPointer());
}

TransferKeepAlive::~TransferKeepAlive()
{
    if (window != nullptr)
        ShutdownBlockReasonDestroy ((HWND) window);

    SetThreadExecutionState (ES_CONTINUOUS);
}
