// The HID connection: starts the device library, owns the hidden window
// "HID_WINDOW_CALLBACK" that the library posts to, keeps the open device's
// number and turns the three library messages into handler calls.
#include "HidUtil.h"
#include "LibraryCallGate.h"
#include "platform/PostedMessagePump.h"
#include "kvl330hid.h"

#include <algorithm>
#include <mutex>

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

    // Calls for one device one at a time, whole-library calls alone.
    LibraryCallGate libraryCalls;

    template <typename Call>
    auto alone (Call&& call)
    {
        return libraryCalls.alone (std::forward<Call> (call));
    }

    template <typename Call>
    auto forDevice (int number, Call&& call)
    {
        return libraryCalls.forDevice (number, std::forward<Call> (call));
    }
}

WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
{
    if (auto* util = theHidUtil; util != nullptr && util->window == window)
        util->route (message, wParam, lParam);

    return winDefWindowProc (window, message, wParam, lParam);
}

void HidUtil::route (unsigned int message, WinParam wParam, WinLParam lParam)
{
    const int number = deviceNumber.load();
    const bool forOpenDevice = number >= 0 && wParam == (WinParam) number;
    const auto owner = claimed.find ((int) wParam);
    HidHandler* const unit = owner != claimed.end() && wParam == (WinParam) owner->first ? owner->second : nullptr;

    switch (message)
    {
        case msgRemoval:
            if (unit != nullptr)
            {
                // Forgotten first: the owner may end, and release it, when told.
                claimed.erase (owner);
                unit->handleDeviceRemoved();
            }
            else if (forOpenDevice && handler != nullptr)
            {
                deviceNumber = -1;
                handler->handleDeviceRemoved();
            }

            if (watcher != nullptr)
                watcher->deviceRemoved ((int) wParam);
            break;

        case msgArrival:
            if (handler != nullptr && number < 0 && findDevice())
                handler->handleDeviceArrived();

            if (watcher != nullptr)
                watcher->deviceArrived();
            break;

        case msgInput:
            if (unit != nullptr)
                unit->handleInputReport ((int) lParam);
            else if (forOpenDevice && handler != nullptr)
                handler->handleInputReport ((int) lParam);
            break;

        default:
            break;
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

bool HidUtil::initialiseBench (DeviceWatcher& newWatcher)
{
    return start (nullptr, &newWatcher);
}

bool HidUtil::start (HidHandler* newHandler, DeviceWatcher* newWatcher)
{
    if (theHidUtil != nullptr)
        return false;

    theHidUtil = this;
    handler = newHandler;
    watcher = newWatcher;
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

    alone ([this]
    {
        HID_Initialize (instance);
        HID_SetCallback (window, msgInput, msgArrival, msgRemoval);
        return HID_Start();
    });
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
    watcher = nullptr;
    claimed.clear();

    if (instance != nullptr && window != nullptr)
    {
        alone ([]
        {
            HID_Stop();
            HID_SetCallback (nullptr, 0, 0, 0);
            return HID_Finalize();
        });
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

    // The first of the wanted type wins; a device a bench owns is not taken.
    for (const int number : findAllDevices())
    {
        if (claimed.count (number) == 0)
        {
            deviceNumber = number;
            return true;
        }
    }

    return false;
}

std::vector<int> HidUtil::findAllDevices()
{
    std::int32_t numbers[KVL330HID_MAX_DEVICES] {};
    const int count = std::clamp (alone ([&] { return HID_EnumHIDno (numbers); }), 0, KVL330HID_MAX_DEVICES);
    const int wanted = wantedDeviceType (deviceKind);

    std::vector<int> found;
    for (int i = 0; i < count; ++i)
        if (alone ([&] { return HID_GetDeviceType (numbers[i]); }) == wanted)
            found.push_back (numbers[i]);

    return found;
}

bool HidUtil::claimDevice (int number, HidHandler& owner)
{
    if (number < 0 || number == deviceNumber.load())
        return false;

    return claimed.emplace (number, &owner).second;
}

void HidUtil::releaseDevice (int number)
{
    claimed.erase (number);
}

bool HidUtil::write (const std::uint8_t* report)
{
    return writeTo (deviceNumber.load(), report);
}

int HidUtil::read (std::uint8_t* buffer)
{
    return readFrom (deviceNumber.load(), buffer);
}

bool HidUtil::writeTo (int number, const std::uint8_t* report)
{
    return report != nullptr && number >= 0
        && forDevice (number, [&] { return HID_Write (number, report, KVL330HID_REPORT_SIZE); }) != 0;
}

int HidUtil::readFrom (int number, std::uint8_t* buffer)
{
    if (buffer == nullptr || number < 0)
        return 0;

    std::int32_t length = KVL330HID_REPORT_SIZE;
    forDevice (number, [&] { return HID_Input (number, buffer, &length); });
    // The library's word is not trusted beyond the buffer it was given.
    return std::clamp<int> (length, 0, KVL330HID_REPORT_SIZE);
}

int HidUtil::getFirmwareVersion()
{
    if (deviceNumber.load() < 0 && claimed.empty())
        return 0;

    std::int32_t version[2] = { 0, 0 };
    alone ([&] { return HID_GetFirmwareVersion (wantedDeviceType (deviceKind), version, 1); });
    return version[0];
}
