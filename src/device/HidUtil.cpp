// The HID connection: starts the device library, owns the hidden window
// "HID_WINDOW_CALLBACK" that the library posts to, keeps the open device's
// number and turns the three library messages into handler calls.
#include "HidUtil.h"
#include "DeviceCalls.h"
#include "platform/PostedMessagePump.h"

#include <algorithm>

HidUtil* theHidUtil = nullptr;
const std::int32_t deviceTypeTable[2] = { 0, 402 };

namespace
{
    const char* const windowClassName = "HID_WINDOW_CALLBACK";
    constexpr std::uint32_t disabledOverlappedWindow = 0x08CF0000;

    int wantedDeviceType (int deviceKind)
    {
        // A kind outside the table is clamped to its nearest end, so 5 gives entry 1, which is
        // 402.
        return deviceTypeTable[std::clamp (deviceKind, 0, 1)];
    }
}

WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    // A window procedure is a plain function, so it finds its object through theHidUtil. Messages
    // sent while the window is still being created fail the comparison, as the member is not set
    // yet, and get only the default handling.
    if (auto* util = theHidUtil; util != nullptr && util->window == window)
        util->route (message, wParam, lParam);

    return winDefWindowProc (window, message, wParam, lParam);
}

void HidUtil::route (unsigned int message, WinParam wParam, WinLParam lParam)
{
    if (message != msgRemoval && message != msgArrival && message != msgInput)
        return;

    if (sink != nullptr)
    {
        sink->deviceMessage (message, (int) wParam, (int) lParam);
        return;
    }

    if (handler == nullptr)
        return;

    // Read once, so that every test below judges the same number. With device 3 open, a removal or
    // input naming 5 is ignored.
    const int number = deviceNumber.load();
    const bool forOpenDevice = number >= 0 && wParam == (WinParam) number;

    if (message == msgRemoval && forOpenDevice)
    {
        // Cleared before the handler is told, so that it finds no open device and a later arrival
        // can choose one again.
        deviceNumber = -1;
        handler->handleDeviceRemoved();
    }
    else if (message == msgArrival && number < 0 && findDevice())
    {
        // findDevice has already stored the number, so the handler can read from the device at
        // once. An arrival while a device is open is dropped.
        handler->handleDeviceArrived();
    }
    else if (message == msgInput && forOpenDevice)
    {
        handler->handleInputReport ((int) lParam);
    }
}

HidUtil::~HidUtil()
{
    shutdownHid();
}

bool HidUtil::initialiseHid (HidHandler* newHandler)
{
    return start (newHandler, nullptr);
}

bool HidUtil::initialiseBench (DeviceMessageSink& newSink)
{
    return start (nullptr, &newSink);
}

bool HidUtil::start (HidHandler* newHandler, DeviceMessageSink* newSink)
{
    // Refused before any member changes, since window messages reach only the one object this
    // pointer names.
    if (theHidUtil != nullptr)
        return false;

    theHidUtil = this;
    handler = newHandler;
    sink = newSink;
    deviceKind = 1;
    instance = winGetModuleHandle (nullptr);

    if (instance == nullptr)
    {
        shutdownHid();
        return false;
    }

    // The window's messages are delivered by the message loop of this thread.
    postedMessagePump::attach();

    winRegisterClass (windowClassName, hidWindowProc, instance);
    window = winCreateWindow (windowClassName, windowClassName, disabledOverlappedWindow, 0, 0, 10, 10, instance);

    if (window == nullptr)
    {
        shutdownHid();
        return false;
    }

    winShowWindow (window, 0);
    // Started last: the library needs a window to post to, and the handler or sink must be in
    // place before the first message is routed.
    deviceCalls::start (instance, window, msgInput, msgArrival, msgRemoval);
    return true;
}

void HidUtil::shutdownHid()
{
    if (deviceNumber.load() >= 0)
        deviceNumber = -1;

    // A HidUtil whose start was refused because another one runs must not
    // unhook the one that runs.
    if (theHidUtil == this)
        theHidUtil = nullptr;

    handler = nullptr;
    sink = nullptr;

    // A window exists only once start has got past creating it, so a failed start does not stop a
    // library it never started. The library is stopped before the window it posts to goes, and the
    // class is unregistered last because Windows refuses while a window still uses it. Clearing
    // both members makes a repeated call skip this.
    if (instance != nullptr && window != nullptr)
    {
        deviceCalls::stop();
        winDestroyWindow (window);
        winUnregisterClass (windowClassName, instance);
        instance = nullptr;
        window = nullptr;
    }
}

bool HidUtil::findDevice()
{
    // An open device is kept without asking the library again, until a removal or a shutdown
    // clears the number.
    if (deviceNumber.load() >= 0)
        return true;

    // The first of the wanted type wins.
    const auto found = deviceCalls::listOfType (wantedDeviceType (deviceKind));
    if (found.empty())
        return false;

    deviceNumber = found.front();
    return true;
}

bool HidUtil::write (const std::uint8_t* report)
{
    return deviceCalls::write (deviceNumber.load(), report);
}

int HidUtil::read (std::uint8_t* buffer)
{
    return deviceCalls::read (deviceNumber.load(), buffer);
}

int HidUtil::getFirmwareVersion()
{
    if (deviceNumber.load() < 0)
        return 0;

    return deviceCalls::firmwareOfType (wantedDeviceType (deviceKind));
}
