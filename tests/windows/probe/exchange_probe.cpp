// The least a report exchange costs a Windows program, with no JUCE: a
// worker thread writes a request and waits on an event; the device library
// posts the reply's input message to a hidden window on the main thread,
// whose procedure takes the report (HID_Input) and sets the event. The
// updater does the same per report, so under Wine the context switches of
// this program per exchange are the floor of the updater's (scripts/bench).
//   exchange_probe.exe EXCHANGES
// Prints "exchanges N seconds S" when done; exit code 1 when no device came
// or a reply did not.
#include "kvl330hid.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr UINT inputMessage = WM_APP + 1, arrivalMessage = WM_APP + 2, removalMessage = WM_APP + 3;

HANDLE replied = nullptr;
int32_t device = 0;
int exchangesWanted = 0, exchangesDone = 0;
DWORD mainThread = 0;

LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == inputMessage)
    {
        uint8_t report[KVL330HID_REPORT_SIZE];
        int32_t length = sizeof (report);
        HID_Input ((int32_t) wParam, report, &length);
        SetEvent (replied);
        return 0;
    }
    return DefWindowProcA (window, message, wParam, lParam);
}

DWORD WINAPI worker (void*)
{
    // A state query, as the updater's first one.
    uint8_t request[KVL330HID_REPORT_SIZE] = { 0xF0 };
    for (; exchangesDone < exchangesWanted; ++exchangesDone)
    {
        HID_Write (device, request, sizeof (request));
        if (WaitForSingleObject (replied, 5000) != WAIT_OBJECT_0)
            break;
    }
    PostThreadMessageA (mainThread, WM_QUIT, 0, 0);
    return 0;
}
}

int main (int argc, char** argv)
{
    exchangesWanted = argc > 1 ? std::atoi (argv[1]) : 10000;
    mainThread = GetCurrentThreadId();
    replied = CreateEventA (nullptr, FALSE, FALSE, nullptr);

    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.lpszClassName = "kvl330ExchangeProbe";
    RegisterClassA (&windowClass);
    HWND window = CreateWindowExA (0, windowClass.lpszClassName, "", 0x08CF0000, 0, 0, 0, 0, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);

    HID_Initialize (windowClass.hInstance);
    HID_SetCallback (window, inputMessage, arrivalMessage, removalMessage);
    HID_Start();

    int32_t numbers[64] = {};
    for (int tries = 0; tries < 200 && device == 0; ++tries)
    {
        if (HID_EnumHIDno (numbers) > 0)
            device = numbers[0];
        else
            Sleep (50);
    }
    if (device == 0)
    {
        std::printf ("no device\n");
        return 1;
    }

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency (&frequency);
    QueryPerformanceCounter (&start);
    HANDLE thread = CreateThread (nullptr, 0, worker, nullptr, 0, nullptr);

    MSG message;
    while (GetMessageA (&message, nullptr, 0, 0) > 0)
        DispatchMessageA (&message);

    WaitForSingleObject (thread, INFINITE);
    QueryPerformanceCounter (&end);
    HID_Stop();
    HID_Finalize();
    std::printf ("exchanges %d seconds %.3f\n", exchangesDone,
                 (double) (end.QuadPart - start.QuadPart) / (double) frequency.QuadPart);
    return exchangesDone == exchangesWanted ? 0 : 1;
}
