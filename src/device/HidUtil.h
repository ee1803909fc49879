// The connection to the device library: starts and stops it, owns the hidden
// notification window, finds the one device of the wanted type and turns the
// library's window messages into calls on its handler.
//
// For a bench of several devices (the console's --all and watch) the same
// one connection routes by device number: a device claimed by an owner sends
// its input and its removal to that owner's handler, and a watcher hears
// every arrival and removal. Calls into the library, from any thread, are
// made one at a time for each device, and the whole library's calls alone
// (LibraryCallGate.h); no lock is held between calls.
#pragma once

#include "DeviceWatcher.h"
#include "HidHandler.h"
#include "platform/NotificationWindow.h"
#include "kvl330hid.h"
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class HidUtil
{
public:
    HidUtil() = default;
    virtual ~HidUtil();

    bool initialiseHid (HidHandler* handler);
    /** Starts the library for a bench: no device is opened by itself; the
        watcher hears every arrival and removal and claims devices by number. */
    bool initialiseBench (DeviceWatcher& watcher);
    void shutdownHid();
    bool findDevice();

    bool write (const std::uint8_t* report);
    int read (std::uint8_t* buffer);
    int getFirmwareVersion();

    // The bench's side, on the message thread.

    /** Every connected device of the wanted type, in the library's order. */
    std::vector<int> findAllDevices();
    /** Sends this device's input and removal to owner; false when the number
        is claimed already or is the device opened by findDevice. */
    bool claimDevice (int number, HidHandler& owner);
    void releaseDevice (int number);

    // A claimed device's reads and writes, which name it.
    bool writeTo (int number, const std::uint8_t* report);
    int readFrom (int number, std::uint8_t* buffer);

    int getDeviceNumber() const noexcept   { return deviceNumber.load(); }

    static constexpr int msgInput   = 0x403;
    static constexpr int msgArrival = 0x402;
    static constexpr int msgRemoval = 0x401;

private:
    friend WinResult KVL_WINDOW_PROC_CALL hidWindowProc (WindowHandle, unsigned int, WinParam, WinLParam);

    bool start (HidHandler* newHandler, DeviceWatcher* newWatcher);
    void route (unsigned int message, WinParam wParam, WinLParam lParam);

    HidHandler* handler = nullptr;
    int deviceKind = 0;
    ModuleHandle instance = nullptr;
    WindowHandle window = nullptr;
    // Read by the worker before each write while a removal may clear it.
    std::atomic<int> deviceNumber { -1 };
    DeviceWatcher* watcher = nullptr;
    std::map<int, HidHandler*> claimed;   // message thread only

    HidUtil (const HidUtil&) = delete;
    HidUtil& operator= (const HidUtil&) = delete;
};

/** The single initialised HidUtil, null when none. */
extern HidUtil* theHidUtil;

/** Device types by deviceKind; kind 1 is the KVL-330. */
extern const std::int32_t deviceTypeTable[2];

