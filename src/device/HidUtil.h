// The connection to the device library: starts and stops it, owns the hidden
// notification window, finds the one device of the wanted type and turns the
// library's window messages into calls on its handler.
#pragma once

#include "HidHandler.h"
#include "platform/NotificationWindow.h"
#include "kvl330hid.h"
#include <atomic>
#include <cstdint>

class HidUtil
{
public:
    HidUtil() = default;
    virtual ~HidUtil();

    bool initialiseHid (HidHandler* handler);
    void shutdownHid();
    bool findDevice();

    bool write (const std::uint8_t* report);
    int read (std::uint8_t* buffer);
    int getFirmwareVersion();

    int getDeviceNumber() const noexcept   { return deviceNumber.load(); }
    HidHandler* getHandler() const noexcept { return handler; }

    static constexpr int msgInput   = 0x403;
    static constexpr int msgArrival = 0x402;
    static constexpr int msgRemoval = 0x401;

private:
    friend WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle, unsigned int, WinParam, WinLParam);

    HidHandler* handler = nullptr;
    int deviceKind = 0;
    ModuleHandle instance = nullptr;
    WindowHandle window = nullptr;
    // Read by the worker before each write while a removal may clear it.
    std::atomic<int> deviceNumber { -1 };

    HidUtil (const HidUtil&) = delete;
    HidUtil& operator= (const HidUtil&) = delete;
};

/** The single initialised HidUtil, null when none. */
extern HidUtil* theHidUtil;

/** Device types by deviceKind; kind 1 is the KVL-330. */
extern const std::int32_t deviceTypeTable[2];

