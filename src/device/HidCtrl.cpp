// The device controller: opens the HID connection, keeps the connection flag,
// the firmware number and the last input report, and passes device events on.
#include "HidCtrl.h"
#include "DeviceCalls.h"

#include <algorithm>
#include <cstring>

HidCtrl::~HidCtrl()
{
    close();
}

bool HidCtrl::open (HidHandler* newHandler)
{
    handler = newHandler;
    util = std::make_unique<HidUtil>();
    connected = 0;
    std::memset (reportBuffer, 0, sizeof reportBuffer);

    if (! util->initialiseHid (this))
    {
        handler = nullptr;
        util->shutdownHid();
        util.reset();
        connected = 0;
        return false;
    }

    connected = util->findDevice() ? 1 : 0;
    if (connected == 0)
        return false;

    firmwareVersion = util->getFirmwareVersion();
    return true;
}

bool HidCtrl::openUnit (HidHandler* newHandler, DeviceBench& owningBench, int number)
{
    close();
    std::memset (reportBuffer, 0, sizeof reportBuffer);

    if (! owningBench.claimDevice (number, *this))
        return false;

    handler = newHandler;
    bench = &owningBench;
    unitNumber = number;
    connected = 1;
    firmwareVersion = owningBench.firmwareVersionOf (number);
    return true;
}

int HidCtrl::getFirmwareVersion() const
{
    // A bench may learn a unit's number after the unit was opened.
    if (bench != nullptr)
        return connected.load() != 0 ? bench->firmwareVersionOf (unitNumber.load()) : 0;
    return firmwareVersion;
}

void HidCtrl::close()
{
    handler = nullptr;

    if (util != nullptr)
    {
        util->shutdownHid();
        util.reset();
    }

    if (bench != nullptr)
    {
        if (const int number = unitNumber.exchange (-1); number >= 0)
            bench->releaseDevice (number);
        bench = nullptr;
    }
}

int HidCtrl::getDeviceNumber() const noexcept
{
    if (bench != nullptr)
        return unitNumber.load();
    return util != nullptr ? util->getDeviceNumber() : -1;
}

bool HidCtrl::write (const std::uint8_t* report)
{
    // The number is read once: a removal may clear it while this runs.
    const int number = getDeviceNumber();
    return connected.load() != 0 && hasLink() && report != nullptr
            && number >= 0 && deviceCalls::write (number, report);
}

void HidCtrl::clearReport() noexcept
{
    std::memset (reportBuffer, 0, sizeof reportBuffer);
}

void HidCtrl::handleDeviceRemoved()
{
    connected = 0;
    unitNumber = -1;   // the bench has forgotten it already
    firmwareVersion = 0;
    std::memset (reportBuffer, 0, sizeof reportBuffer);
    reportLength = 0;

    if (handler != nullptr)
        handler->handleDeviceRemoved();
}

void HidCtrl::handleDeviceArrived()
{
    connected = 1;
    firmwareVersion = util != nullptr ? util->getFirmwareVersion() : 0;
    std::memset (reportBuffer, 0, sizeof reportBuffer);
    reportLength = hasLink() ? deviceCalls::read (getDeviceNumber(), reportBuffer) : 0;

    if (handler != nullptr)
        handler->handleDeviceArrived();
}

void HidCtrl::handleInputReport (int)
{
    const int number = getDeviceNumber();
    if (! hasLink() || number < 0)
        return;

    // Read in place: with nothing read the last report's length stands and
    // no handler is told, and a report read is whole (zero past its length),
    // so whoever takes it copies all of it and fills nothing.
    const int length = deviceCalls::read (number, reportBuffer);
    if (length == 0)
        return;

    std::memset (reportBuffer + length, 0, sizeof reportBuffer - (size_t) length);
    reportLength = length;

    if (handler != nullptr)
        handler->handleInputReport (0);
}
