// Stop requests on Windows: the console control handler. Windows ends the
// process as soon as the handler returns from a close, logoff or shutdown
// event, so the handler waits (a few seconds at most) until the device has
// unplugged and saved its memory.
#include "StopRequest.h"

#include <windows.h>

namespace
{
    HANDLE stopEvent = nullptr;
    HANDLE handledEvent = nullptr;

    BOOL WINAPI onConsoleControl (DWORD kind)
    {
        SetEvent (stopEvent);

        if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT)
            WaitForSingleObject (handledEvent, 4000);
        return TRUE;
    }
}

void catchStopRequests()
{
    stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    handledEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler (onConsoleControl, TRUE);
}

bool waitForStopRequest (int milliseconds)
{
    return WaitForSingleObject (stopEvent, (DWORD) milliseconds) == WAIT_OBJECT_0;
}

void stopRequestHandled()
{
    SetEvent (handledEvent);
}
