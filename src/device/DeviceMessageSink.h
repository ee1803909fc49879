// Who hears every message the device library posts, whatever device it
// names: a bench of several devices, which routes them by number itself.
#pragma once

class DeviceMessageSink
{
public:
    virtual ~DeviceMessageSink() = default;

    /** One of HidUtil's msgInput, msgArrival, msgRemoval, with the device
        number it carries (not meaningful for an arrival) and its value,
        passed on as it came. */
    virtual void deviceMessage (unsigned int message, int deviceNumber, int value) = 0;
};
