// The devices the library knows, as the ten entry points see them: number,
// type, firmware number, the queue of input reports and the link a report is
// written through, and the window that hears of arrivals, removals and
// inputs. A platform's backend fills the table; the entry points read it.
// Every call but mutex() wants the caller to hold mutex(). Plain C++.
#pragma once

#include "HidReport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

using Report = HidReport;

/** Where a report to one device goes; it may be used a moment after the
    device left the table, so it stays valid until its last holder lets go. */
class DeviceLink
{
public:
    virtual ~DeviceLink() = default;
    /** Sends one whole report; false when it did not go out. */
    virtual bool write (const Report& report) = 0;

    /** How long each write to the device takes, as its hello said; set
        before the link is shared. */
    void setWriteCostUs (std::uint32_t microseconds) noexcept   { writeCost = microseconds; }
    std::uint32_t writeCostUs() const noexcept   { return writeCost; }

private:
    std::uint32_t writeCost = 0;
};

class DeviceTable
{
public:
    std::mutex& mutex() noexcept   { return lock; }

    void setWindow (void* window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage);
    bool hasWindow() const noexcept   { return window != nullptr; }

    /** The next device number; numbers are never reused while the library is loaded. */
    int reserveNumber() noexcept   { return nextNumber++; }
    std::size_t size() const noexcept   { return devices.size(); }

    void add (int number, std::int32_t type, std::int32_t firmware, std::shared_ptr<DeviceLink> link, bool announce);
    /** Forgets the device and posts its removal. */
    void remove (int number);
    /** Forgets every device without a word: the library stops. */
    void clear();
    /** Queues a report from the device and posts it; a full queue sheds the
        new report and posts nothing, so the window's queue never holds more
        than a device queue's worth. */
    void queueInput (int number, const Report& report);
    /** True for a known device with no report waiting. */
    bool waitsForInput (int number) const;

    /** Writes the device numbers in table order, at most KVL330HID_MAX_DEVICES; the count written. */
    int enumerate (std::int32_t* numbers) const;
    /** The device's type number; 0 for a number no device has. */
    std::int32_t typeOf (std::int32_t number) const;
    /** The firmware number of the first device of that type into version[0]; 1 when found. */
    int firmwareOfType (std::int32_t type, std::int32_t* version) const;
    /** Hands out the device's oldest input report, cut to the capacity the
        caller gives in *length, and puts the length handed out there (0 when none). */
    int takeInput (std::int32_t number, std::uint8_t* buffer, std::int32_t* length);
    /** The device's link, null for a number no device has. */
    std::shared_ptr<DeviceLink> linkOf (std::int32_t number) const;

private:
    struct Device
    {
        std::int32_t type = 0;
        std::int32_t firmware = 0;
        std::deque<Report> inputs;
        std::shared_ptr<DeviceLink> link;
    };

    void post (unsigned int message, int number);

    std::mutex lock;
    void* window = nullptr;
    unsigned int inputMessage = 0, arrivalMessage = 0, removalMessage = 0;
    std::map<int, Device> devices;   // by device number, so in the order they came
    int nextNumber = 1;
};

/** Posts (message, number, 0) to the window; the platform's call. */
void postToWindow (void* window, unsigned int message, int number);
