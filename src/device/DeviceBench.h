// A bench of several KVL-330s on one device library (the console's --all
// and watch): it starts the library through a HidUtil of its own, lists the
// devices, and routes each message by device number: a device claimed by an
// owner sends its input and its removal to that owner's handler, and the
// watcher hears every arrival and removal. It alone knows the claimed numbers
// and each unit's facts. On the message thread, except writeTo and readFrom.
#pragma once

#include "DeviceMessageSink.h"
#include "DeviceWatcher.h"
#include "HidHandler.h"
#include "HidUtil.h"

#include <cstdint>
#include <map>
#include <vector>

class DeviceBench : private DeviceMessageSink
{
public:
    DeviceBench() = default;
    ~DeviceBench() override;

    /** Starts the library; false when it could not be (or another runs). */
    bool start (DeviceWatcher& watcher);
    /** Stops the library and forgets every claim; safe to call more than once. */
    void stop();

    /** Every connected device of the wanted type, in the library's order. */
    std::vector<int> findAllDevices();
    /** Sends this device's input and removal to owner; false when the number
        is claimed already. */
    bool claimDevice (int number, HidHandler& owner);
    void releaseDevice (int number);

    /** The device's own firmware number, 0 while it is not known. The library
        answers only for the first device of the type it lists, so a device's
        number is learnt while it is the first listed, never taken from another. */
    int firmwareVersionOf (int number) const;

    // A device's reads and writes, which name it; from any thread.
    static bool writeTo (int number, const std::uint8_t* report);
    static int readFrom (int number, std::uint8_t* buffer);

private:
    void deviceMessage (unsigned int message, int number, int value) override;
    void learnFirstFirmware();

    HidUtil connection;
    DeviceWatcher* watcher = nullptr;
    std::map<int, HidHandler*> claimed;
    std::map<int, int> firmwareByDevice;   // devices ever learnt; numbers are not reused

    DeviceBench (const DeviceBench&) = delete;
    DeviceBench& operator= (const DeviceBench&) = delete;
};
