// The device controller: opens the HID connection, keeps the connection flag,
// the firmware number and the last input report, and passes device events on.
#include "HidCtrl.h"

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

void HidCtrl::close()
{
    handler = nullptr;

    if (util != nullptr)
    {
        util->shutdownHid();
        util.reset();
    }
}

bool HidCtrl::write (const std::uint8_t* report)
{
    return connected.load() != 0 && util != nullptr && report != nullptr
            && util->getDeviceNumber() >= 0 && util->write (report);
}

void HidCtrl::clearReport() noexcept
{
    std::memset (reportBuffer, 0, sizeof reportBuffer);
}

void HidCtrl::handleDeviceRemoved()
{
    connected = 0;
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
    reportLength = util != nullptr ? util->read (reportBuffer) : 0;

    if (handler != nullptr)
        handler->handleDeviceArrived();
}

void HidCtrl::handleInputReport (int)
{
    if (util == nullptr || util->getDeviceNumber() < 0)
        return;

    std::uint8_t report[sizeof reportBuffer];
    const int length = std::clamp (util->read (report), 0, (int) sizeof report);
    if (length == 0)
        return;

    std::memcpy (reportBuffer, report, (size_t) length);
    std::memset (reportBuffer + length, 0, sizeof reportBuffer - (size_t) length);
    reportLength = length;

    if (handler != nullptr)
        handler->handleInputReport (0);
}
