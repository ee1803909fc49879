// What a platform gives the ten entry points: a backend finds devices,
// greets them, fills the DeviceTable, reads their reports into it and
// removes the ones that leave. linux/ reaches virtual devices over Unix
// sockets, windows/ over named pipes; RealHidBackend real ones through hidapi.
#pragma once

#include "DeviceTable.h"

#include <memory>
#include <mutex>

class DeviceBackend
{
public:
    virtual ~DeviceBackend() = default;

    /** Begins to watch for devices; the ones present are in the table when it
        returns. The table's lock is held. False when it cannot watch. */
    virtual bool start() = 0;

    /** Ends the watching and closes every device; the table's lock is held in
        held, which the backend may let go while its own thread ends. */
    virtual void stop (std::unique_lock<std::mutex>& held) = 0;

    /** Takes what the devices sent by now, for a caller whose thread does
        the reading (a message loop's); the table's lock is held. */
    virtual void service() {}
};

/** The virtual devices and the real HID devices together (CombinedBackend.cpp). */
std::unique_ptr<DeviceBackend> makeDeviceBackend (DeviceTable& table);
/** The platform's virtual devices alone (linux/ or windows/). */
std::unique_ptr<DeviceBackend> makeVirtualDeviceBackend (DeviceTable& table);
