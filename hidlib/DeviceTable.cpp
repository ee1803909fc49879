// The device table of the ten entry points (DeviceTable.h).
#include "DeviceTable.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Keeps the devices in a map by number and turns changes to it into window messages: adding a
    // device, removing one and queueing a report all change the map first and post afterwards.
    // Reports wait in their device's own queue until takeInput hands them out, oldest first.
    // Nothing here takes the lock itself, so a caller that reads and then acts on the result has
    // to hold the mutex across both.
    constexpr std::size_t maxQueuedReports = 256;
}

void DeviceTable::setWindow (void* newWindow, unsigned int input, unsigned int arrival, unsigned int removal)
{
    window = newWindow;
    inputMessage = input;
    arrivalMessage = arrival;
    removalMessage = removal;
}

void DeviceTable::post (unsigned int message, int number)
{
    // A message number of 0 switches off that one notification; without a window the table still
    // fills and can be read.
    if (window != nullptr && message != 0)
        postToWindow (window, message, number);
}

void DeviceTable::add (int number, std::int32_t type, std::int32_t firmware, std::shared_ptr<DeviceLink> link, bool announce)
{
    Device device;
    device.type = type;
    device.firmware = firmware;
    device.link = std::move (link);
    devices.emplace (number, std::move (device));

    if (announce)
        post (arrivalMessage, number);
}

void DeviceTable::remove (int number)
{
    // Only a number that was present posts, so removing a device twice announces it once. Its
    // unread reports go with it.
    if (devices.erase (number) != 0)
        post (removalMessage, number);
}

void DeviceTable::clear()
{
    devices.clear();
}

void DeviceTable::queueInput (int number, const Report& report)
{
    auto it = devices.find (number);
    if (it == devices.end() || it->second.inputs.size() >= maxQueuedReports)
        return;

    it->second.inputs.push_back (report);
    post (inputMessage, number);
}

bool DeviceTable::waitsForInput (int number) const
{
    auto it = devices.find (number);
    return it != devices.end() && it->second.inputs.empty();
}

int DeviceTable::enumerate (std::int32_t* numbers) const
{
    if (numbers == nullptr)
        return 0;

    int count = 0;

    for (auto& d : devices)
    {
        if (count >= KVL330HID_MAX_DEVICES)
            break;
        numbers[count++] = d.first;
    }

    return count;
}

std::int32_t DeviceTable::typeOf (std::int32_t number) const
{
    auto it = devices.find (number);
    return it != devices.end() ? it->second.type : 0;
}

int DeviceTable::firmwareOfType (std::int32_t type, std::int32_t* version) const
{
    if (version == nullptr)
        return 0;

    for (auto& d : devices)
    {
        if (d.second.type == type)
        {
            // The map runs by number, so among several devices of one type the lowest number
            // answers.
            version[0] = d.second.firmware;
            return 1;
        }
    }

    return 0;
}

int DeviceTable::takeInput (std::int32_t number, std::uint8_t* buffer, std::int32_t* length)
{
    if (length == nullptr)
        return 0;

    // Read before *length is set to 0, so that the failures below report 0. A caller offering 100
    // bytes gets 64, one offering 10 gets 10.
    const int capacity = std::min<int> (*length, KVL330HID_REPORT_SIZE);
    *length = 0;

    if (buffer == nullptr || capacity <= 0)
        return 0;

    auto it = devices.find (number);
    if (it == devices.end() || it->second.inputs.empty())
        return 0;

    std::memcpy (buffer, it->second.inputs.front().data(), (size_t) capacity);
    // The whole report leaves the queue even when it was cut: with a capacity of 10, the other 54
    // bytes are gone.
    it->second.inputs.pop_front();
    *length = capacity;
    return 1;
}

std::shared_ptr<DeviceLink> DeviceTable::linkOf (std::int32_t number) const
{
    auto it = devices.find (number);
    return it != devices.end() ? it->second.link : nullptr;
}
