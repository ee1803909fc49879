// How a virtual device meets its hosts. A transport plugs in where the device
// library looks for devices, greets every host with the hello packet, hands
// each packet it receives to the device's answer function and sends back the
// reply. The device logic is the same everywhere; each platform has its own
// transport (emulator/linux: a socket in the runtime folder, emulator/windows:
// a named pipe).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HidReport.h"

class DeviceTransport
{
public:
    using Report = HidReport;

    struct Answer
    {
        std::optional<Report> reply;     // nothing to send back when empty
        std::size_t length = KVL330HID_REPORT_SIZE;   // bytes of the reply to send (fewer for a faulty device)
        int copies = 1;                  // times the reply is sent
        bool unplugAfterReply = false;   // the device unplugs itself after this packet
    };

    /** Called on the serving thread for every packet a host sends. */
    using AnswerFunction = std::function<Answer (const std::uint8_t* packet, std::size_t size)>;
    /** Called on the serving thread for every reply that reached the host. */
    using SentFunction = std::function<void (const Report& reply)>;

    virtual ~DeviceTransport() = default;

    /** Becomes visible to hosts and serves on a thread of its own; true when already plugged in. */
    virtual bool plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error) = 0;
    /** Disappears and drops every host; waits for the serving thread. */
    virtual void unplug() = 0;
    virtual bool isPluggedIn() const = 0;
    /** Where hosts find the device now (socket path, pipe name); empty when unplugged. */
    virtual std::string address() const = 0;

    /** How long each host's write should take, announced in the hello to
        hosts that come after; 0 asks for none. Transports over a real bus
        have the bus's own time and leave it. */
    void announceWriteCostUs (std::uint32_t microseconds) noexcept   { writeCost = microseconds; }

protected:
    std::uint32_t announcedWriteCostUs() const noexcept   { return writeCost; }

private:
    std::uint32_t writeCost = 0;
};

std::unique_ptr<DeviceTransport> makeDeviceTransport (DeviceTransport::AnswerFunction answer,
                                                      DeviceTransport::SentFunction sent);
