// The virtual KVL-330: the device side of the report protocol behind the
// platform's transport (a listening socket in the device library's runtime
// folder on Linux, a named pipe on Windows). Tests and benchmarks plug one in
// in-process; kvl330-virtual wraps one in a program.
//
// Memory: one image per target 241..247 at the device addresses of the update
// regions. A block is committed to its target's memory only when a block
// status poll answers "written", so after an update the memory holds exactly
// what the host sent.
//
// Device error numbers it answers with 0x81 (byte 2):
//   2  the block's byte sum does not match the data received
//   5  a request it cannot accept: unknown target or command, a block start
//      outside the target's memory (or of length 0 or above 0x20000), data
//      without an open block or beyond its length, a last-chunk length outside
//      1..62, a checksum before all of the block's data arrived, or a status
//      poll with no block checksummed
// plus whatever errorForCommand asks for.
#pragma once

#include "HidReport.h"
#include "DeviceModel.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct VirtualDeviceOptions
{
    int type = 402;
    int firmwareNumber = 0x0102;
    std::string version = "1.02";       // written to target 247 offset 0 of new memory; empty leaves 0xFF
    std::uint32_t dateCode = 0x20240101; // written big-endian to target 247 offset 0xFFFC of new memory
    std::string flashDir;               // memory kept as flashDir/target-241.bin .. target-247.bin
    int replyDelayUs = 0;               // from receiving a report to sending its reply
    int writeCostUs = 0;                // asks hosts' writes to take this long (a real bus's interrupt transfer)
    int busyPolls = 0;                  // block status answers "busy" this many times before "written"
    std::map<int, int> errorForCommand; // command -> device error number answered with 0x81
    int noReplyAt = 0;                  // report number (from 1) left unanswered; 0 = never
    int wrongEchoAt = 0;                // report number answered with a wrong byte 0
    int unplugAfter = 0;                // unplug after this many reports; 0 = never
    bool unplugAfterFinish = false;     // unplug once the finish report (0xF0, command 6) arrives
    int unplugWhenIdleMs = 0;           // kvl330-virtual: unplug once no report came for this long after the first
    bool garbage = false;               // answer every report with random bytes
    std::vector<FaultRule> faults;      // faults on the n-th request of a kind (see DeviceModel.h)
    std::vector<ScriptedReply> script;  // replies to the first requests, in place of the device's own
    std::string logFile;                // one line per report in each direction
    std::string gadgetFolder;           // Linux: serve this USB HID gadget's device side instead of a socket
    std::string udc;                    // the USB device controller to bind the gadget to; empty: the first
    std::uint32_t uhidIdentity = 0;     // Linux: vendor << 16 | product of a uhid device to serve as, instead of a socket
};

class VirtualDevice
{
public:
    static constexpr int reportSize = KVL330HID_REPORT_SIZE;
    using Report = HidReport;

    explicit VirtualDevice (VirtualDeviceOptions options = {});
    ~VirtualDevice();                   // unplugs (and saves memory when flashDir is set)

    /** Becomes visible to the device library and serves on its own thread. */
    bool plugIn (std::string* error = nullptr);
    /** Disappears and drops every host connection; waits for the thread. */
    void unplug();
    bool isPluggedIn() const;
    /** Where the library finds the device: socket path or pipe name; empty when unplugged. */
    std::string socketPath() const;

    /** Snapshot of one target's memory (empty for an unknown target). */
    std::vector<std::uint8_t> memory (int target) const;
    /** Replaces one target's memory; the bytes are cut or padded with 0xFF to its size. */
    void setMemory (int target, const std::vector<std::uint8_t>& bytes);
    /** Writes every target's memory to flashDir now (false when unset or on failure). */
    bool saveMemory (std::string* error = nullptr) const;

    std::uint64_t exchanges() const;                // reports answered
    std::vector<Report> receivedReports() const;    // every report received, in order
    std::uint64_t blocksWritten() const;            // blocks committed to memory
    bool repliesForged() const;                     // a scripted reply differed from the device's own
    bool finishReceived() const;                    // the finish report has arrived

    /** The replies that went out and the time from each report's arrival to
        its reply leaving, summed: the delay the device really kept. */
    struct ReplyTimes
    {
        std::uint64_t replies = 0;
        double seconds = 0;
    };
    ReplyTimes replyTimes() const;

    /** Changes the reply delay of a device that is plugged in. */
    void setReplyDelayUs (int microseconds);

    const VirtualDeviceOptions& getOptions() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    VirtualDevice (const VirtualDevice&) = delete;
    VirtualDevice& operator= (const VirtualDevice&) = delete;
};

