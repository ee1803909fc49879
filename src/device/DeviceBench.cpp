// The bench's routing by device number over one HID connection.
#include "DeviceBench.h"
#include "DeviceCalls.h"

DeviceBench::~DeviceBench()
{
    stop();
}

bool DeviceBench::start (DeviceWatcher& newWatcher)
{
    if (! connection.initialiseBench (*this))
        return false;

    watcher = &newWatcher;
    learnFirstFirmware();
    return true;
}

void DeviceBench::stop()
{
    connection.shutdownHid();
    watcher = nullptr;
    claimed.clear();
}

std::vector<int> DeviceBench::findAllDevices()
{
    return deviceCalls::listOfType (deviceTypeTable[1]);
}

bool DeviceBench::claimDevice (int number, HidHandler& owner)
{
    if (number < 0 || ! claimed.emplace (number, &owner).second)
        return false;

    learnFirstFirmware();
    return true;
}

void DeviceBench::releaseDevice (int number)
{
    claimed.erase (number);
}

int DeviceBench::firmwareVersionOf (int number) const
{
    const auto found = firmwareByDevice.find (number);
    return found != firmwareByDevice.end() ? found->second : 0;
}

bool DeviceBench::writeTo (int number, const std::uint8_t* report)
{
    return deviceCalls::write (number, report);
}

int DeviceBench::readFrom (int number, std::uint8_t* buffer)
{
    return deviceCalls::read (number, buffer);
}

void DeviceBench::learnFirstFirmware()
{
    // The library's version is that of the first device it lists: it belongs
    // to that device only if the same one is still first after the question.
    const auto before = findAllDevices();
    if (before.empty() || firmwareByDevice.count (before.front()) != 0)
        return;

    const int version = deviceCalls::firmwareOfType (deviceTypeTable[1]);
    const auto after = findAllDevices();
    if (! after.empty() && after.front() == before.front())
        firmwareByDevice.emplace (before.front(), version);
}

void DeviceBench::deviceMessage (unsigned int message, int number, int value)
{
    const auto owner = claimed.find (number);
    HidHandler* const unit = owner != claimed.end() ? owner->second : nullptr;

    switch (message)
    {
        case HidUtil::msgRemoval:
            if (unit != nullptr)
            {
                // Forgotten first: the owner may end, and release it, when told.
                claimed.erase (owner);
                unit->handleDeviceRemoved();
            }

            // Another device may be first now.
            learnFirstFirmware();

            if (watcher != nullptr)
                watcher->deviceRemoved (number);
            break;

        case HidUtil::msgArrival:
            learnFirstFirmware();

            if (watcher != nullptr)
                watcher->deviceArrived();
            break;

        case HidUtil::msgInput:
            if (unit != nullptr)
                unit->handleInputReport (value);
            break;

        default:
            break;
    }
}
