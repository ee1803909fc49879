// The HID connection: starts the device library, owns the hidden window
// "HID_WINDOW_CALLBACK" that the library posts to, keeps the open device's
// number and turns the three library messages into handler calls.
#include "HidUtil.h"
#include "platform/PostedMessagePump.h"
#include "kvl330hid.h"

#include <algorithm>

HidUtil* theHidUtil = nullptr;
const std::int32_t deviceTypeTable[2] = { 0, 402 };

namespace
{
    const char* const windowClassName = "HID_WINDOW_CALLBACK";
    constexpr std::uint32_t disabledOverlappedWindow = 0x08CF0000;

    int wantedDeviceType (int deviceKind)
    {
        return deviceTypeTable[std::clamp (deviceKind, 0, 1)];
    }
}

WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    auto* util = theHidUtil;

    if (util != nullptr && util->window == window && util->handler != nullptr)
    {
        const int number = util->deviceNumber.load();
        const bool forOpenDevice = number >= 0 && wParam == (WinParam) number;

        switch (message)
        {
            case HidUtil::msgRemoval:
                if (forOpenDevice)
                {
                    util->deviceNumber = -1;
                    util->handler->handleDeviceRemoved();
                }
                break;

            case HidUtil::msgArrival:
                if (number < 0 && util->findDevice())
                    util->handler->handleDeviceArrived();
                break;

            case HidUtil::msgInput:
                if (forOpenDevice)
                    util->handler->handleInputReport ((int) lParam);
                break;

            default:
                break;
        }
    }

    return winDefWindowProc (window, message, wParam, lParam);
}

HidUtil::~HidUtil()
{
    shutdownHid();
}

bool HidUtil::initialiseHid (HidHandler* newHandler)
{
    if (theHidUtil != nullptr)
        return false;

    theHidUtil = this;
    handler = newHandler;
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

    HID_Initialize (instance);
    HID_SetCallback (window, msgInput, msgArrival, msgRemoval);
    HID_Start();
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

    if (instance != nullptr && window != nullptr)
    {
        HID_Stop();
        HID_SetCallback (nullptr, 0, 0, 0);
        HID_Finalize();
        winDestroyWindow (window);
        winUnregisterClass (windowClassName, instance);
        instance = nullptr;
        window = nullptr;
    }
}

bool HidUtil::findDevice()
{
    if (deviceNumber.load() >= 0)
        return true;

    std::int32_t numbers[KVL330HID_MAX_DEVICES] {};
    const int count = std::clamp (HID_EnumHIDno (numbers), 0, KVL330HID_MAX_DEVICES);
    const int wanted = wantedDeviceType (deviceKind);

    for (int i = 0; i < count; ++i)
    {
        if (HID_GetDeviceType (numbers[i]) == wanted)
        {
            deviceNumber = numbers[i];
            return true;
        }
    }

    return false;
}

bool HidUtil::write (const std::uint8_t* report)
{
    const int number = deviceNumber.load();
    return report != nullptr && number >= 0 && HID_Write (number, report, KVL330HID_REPORT_SIZE) != 0;
}

int HidUtil::read (std::uint8_t* buffer)
{
    const int number = deviceNumber.load();
    if (buffer == nullptr || number < 0)
        return 0;

    std::int32_t length = KVL330HID_REPORT_SIZE;
    HID_Input (number, buffer, &length);
    // The library's word is not trusted beyond the buffer it was given.
    return std::clamp<int> (length, 0, KVL330HID_REPORT_SIZE);
}

int HidUtil::getFirmwareVersion()
{
    if (deviceNumber.load() < 0)
        return 0;

    std::int32_t version[2] = { 0, 0 };
    HID_GetFirmwareVersion (wantedDeviceType (deviceKind), version, 1);
    return version[0];
}
