// The real-HID backend: the listed KVL-330 identities (IdentityList.h)
// opened through hidapi (HidApiSeam.h), beside the virtual devices. Each
// opened HID interface is a device of the table with the next device number
// and the listed type; its arrival, removal and every input report are posted
// as a virtual device's are.
//
// Threads: one watcher, which enumerates the listed identities whenever the
// platform's DeviceChangeWatch says devices may have changed, and one reader
// per open device, which waits in hidapi's read. Each device is opened twice,
// a handle to read and one to write, since hidapi's per-handle error text
// makes one handle unsafe from two threads. Only a read of exactly 64 bytes
// is a report; a short, long or failed read never is, and a failed one ends
// the device (it is found again, under a new number, when it reappears).
#pragma once

#include "DeviceBackend.h"
#include "HidApiSeam.h"
#include "IdentityList.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/** Tells the watcher when HID devices may have come or gone. */
class DeviceChangeWatch
{
public:
    virtual ~DeviceChangeWatch() = default;
    /** Waits at most timeoutMs (-1: no limit) for a possible change; false
        once interrupt() was called. A poll-only platform returns true on its
        own schedule. */
    virtual bool wait (int timeoutMs) = 0;
    /** Ends every wait for good; from any thread. */
    virtual void interrupt() = 0;
    /** Makes the next wait return at once; from any thread. */
    virtual void poke() = 0;
};

/** The platform's watch (inotify on /dev on Linux, a timer on Windows);
    null when it cannot be made. */
std::unique_ptr<DeviceChangeWatch> makeDeviceChangeWatch();

/** hidapi's read of one report: 64 bytes, one more so that a report carrying
    a report-ID byte shows as too long instead of passing for a report. */
constexpr std::size_t hidReadCapacity = KVL330HID_REPORT_SIZE + 1;
/** How long a reader waits in one read before it looks whether to end:
    what HID_Stop may wait for a reader, and its wake-ups while idle. */
constexpr int hidReadWakeMs = 250;
/** A device whose read failed is opened again no sooner than this, twice as
    long after each further failure (up to 32 times); a path that could not be
    opened is tried again at the next change. */
constexpr auto hidRetryDelay = std::chrono::milliseconds (1000);

class RealHidBackend final : public DeviceBackend
{
public:
    RealHidBackend (DeviceTable& table, std::vector<HidIdentity> identities,
                    std::unique_ptr<HidApi> api, std::unique_ptr<DeviceChangeWatch> watch);
    ~RealHidBackend() override;

    /** False, and nothing runs, when no identity is listed or hidapi or
        the watch cannot start. */
    bool start() override;
    void stop (std::unique_lock<std::mutex>& held) override;

private:
    struct OpenDevice;
    using Clock = std::chrono::steady_clock;

    struct Refused
    {
        Clock::time_point retryAfter;
        bool logged = false;
        int readFailures = 0;   // since the path appeared
    };

    int scan (bool tableLocked);
    void reapEnded (bool tableLocked);
    void close (OpenDevice& device, bool tableLocked);
    void openDevice (const HidFound& found, const HidIdentity& identity, bool tableLocked);
    void readLoop (OpenDevice& device);
    void watchLoop();
    void halt();

    DeviceTable& table;
    const std::vector<HidIdentity> identities;
    std::unique_ptr<HidApi> api;
    std::unique_ptr<DeviceChangeWatch> watch;

    // The watcher's alone once it runs (start and stop touch them only
    // before it starts and after it ended).
    std::map<std::string, std::unique_ptr<OpenDevice>> devices;   // by path
    std::map<std::string, Refused> refused;                       // by path

    std::atomic<bool> stopping { false };
    std::thread watcher;
};

/** The real-HID backend of this machine: the installed identity list over
    hidapi; it notes in the log what of the list it ignored. */
std::unique_ptr<DeviceBackend> makeRealHidBackend (DeviceTable& table);
