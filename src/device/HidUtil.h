// The connection to the device library: starts and stops it, owns the hidden
// notification window, finds the one device of the wanted type and turns the
// library's window messages into calls on its handler.
//
// A bench of several devices (DeviceBench) starts it with a message sink
// instead, which hears every message and routes it by device number itself;
// no device is then opened here. Calls into the library go through
// DeviceCalls.h, one at a time for each device.
#pragma once

#include "DeviceMessageSink.h"
#include "HidHandler.h"
#include "platform/NotificationWindow.h"
#include <atomic>
#include <cstdint>

class HidUtil
{
public:
    HidUtil() = default;
    virtual ~HidUtil();

    bool initialiseHid (HidHandler* handler);
    /** Starts the library for a bench: no device is opened here, and every
        message goes to sink. */
    bool initialiseBench (DeviceMessageSink& sink);
    void shutdownHid();
    bool findDevice();

    bool write (const std::uint8_t* report);
    int read (std::uint8_t* buffer);
    int getFirmwareVersion();

    int getDeviceNumber() const noexcept   { return deviceNumber.load(); }

    static constexpr int msgInput   = 0x403;
    static constexpr int msgArrival = 0x402;
    static constexpr int msgRemoval = 0x401;

private:
    friend WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle, unsigned int, WinParam, WinLParam);

    bool start (HidHandler* newHandler, DeviceMessageSink* newSink);
    void route (unsigned int message, WinParam wParam, WinLParam lParam);

    HidHandler* handler = nullptr;
    int deviceKind = 0;
    ModuleHandle instance = nullptr;
    WindowHandle window = nullptr;
    // Read by the worker before each write while a removal may clear it.
    std::atomic<int> deviceNumber { -1 };
    DeviceMessageSink* sink = nullptr;

    HidUtil (const HidUtil&) = delete;
    HidUtil& operator= (const HidUtil&) = delete;
};

/** The single initialised HidUtil, null when none. */
extern HidUtil* theHidUtil;

/** Device types by deviceKind; kind 1 is the KVL-330. */
extern const std::int32_t deviceTypeTable[2];

