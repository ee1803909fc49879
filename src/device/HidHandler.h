// The device-event interface: the link between the device library's window
// messages and whoever reacts to them (the controller, then the update engine).
#pragma once

class HidHandler
{
public:
    virtual ~HidHandler() = default;

    virtual void handleDeviceRemoved() = 0;
    virtual void handleDeviceArrived() = 0;
    virtual void handleInputReport (int value) = 0;
};
