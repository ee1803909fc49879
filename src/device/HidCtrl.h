// The device controller: keeps the connection flag and the last input report,
// and passes each device event on to its own handler (the update engine).
// On a bench it speaks for one device a DeviceBench routes to it.
#pragma once

#include "HidHandler.h"
#include "DeviceBench.h"
#include "HidUtil.h"
#include "kvl330hid.h"
#include <atomic>
#include <cstdint>
#include <memory>

class HidCtrl : public HidHandler
{
public:
    HidCtrl() = default;
    ~HidCtrl() override;

    bool open (HidHandler* newHandler);
    /** Speaks for device `number` of a bench, which outlives this controller;
        false when that device is taken. On the message thread. */
    bool openUnit (HidHandler* newHandler, DeviceBench& bench, int number);
    void close();
    bool write (const std::uint8_t* report);

    void handleDeviceRemoved() override;
    void handleDeviceArrived() override;
    void handleInputReport (int value) override;

    bool isConnected() const noexcept            { return connected.load() != 0; }
    int getDeviceNumber() const noexcept;
    /** On a bench, the unit's own number as the bench knows it. */
    int getFirmwareVersion() const;
    int getReportLength() const noexcept         { return reportLength; }
    /** The last report, zero past getReportLength(). */
    const std::uint8_t* getReportBuffer() const noexcept { return reportBuffer; }
    /** Clears the last report after the handler has taken it. */
    void clearReport() noexcept;

private:
    bool hasLink() const noexcept                { return util != nullptr || bench != nullptr; }

    HidHandler* handler = nullptr;
    std::unique_ptr<HidUtil> util;
    DeviceBench* bench = nullptr;               // not owned
    std::atomic<int> unitNumber { -1 };         // the claimed device; -1 once removed
    std::atomic<int> connected { 0 };   // read by the worker, written on the message thread
    int firmwareVersion = 0;
    std::uint8_t reportBuffer[KVL330HID_REPORT_SIZE] {};
    int reportLength = 0;

    HidCtrl (const HidCtrl&) = delete;
    HidCtrl& operator= (const HidCtrl&) = delete;
};
