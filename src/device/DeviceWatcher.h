// What a bench of several devices hears from the HID connection: every
// arrival, and every removal by device number, whoever owns that device.
#pragma once

class DeviceWatcher
{
public:
    virtual ~DeviceWatcher() = default;

    /** A device arrived: the watcher enumerates to learn which. */
    virtual void deviceArrived() = 0;
    /** The device of this number went away (after its owner was told). */
    virtual void deviceRemoved (int deviceNumber) = 0;
};
