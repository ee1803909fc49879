// The real-HID backend (RealHidBackend.h).
#include "RealHidBackend.h"
#include "LibraryLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace
{
    std::string describe (const HidIdentity& identity)
    {
        // snprintf ends the text within the 48 bytes, so an unexpectedly long value is cut short
        // and cannot overrun.
        char text[48];
        std::snprintf (text, sizeof text, "%04x:%04x, type %d", identity.vendor, identity.product, (int) identity.type);
        return text;
    }

    // Where a listed device cannot be opened, the usual reason is access rights.
#ifdef _WIN32
    constexpr const char* openHint = "";
#else
    constexpr const char* openHint = "; the seated user gets access through the kvl330hid udev rule, which must list this identity too";
#endif

    // The report as hidapi writes it: the report ID (0, the device numbers
    // none) and then the 64 bytes.
    class RealHidLink final : public DeviceLink
    {
    public:
        explicit RealHidLink (std::unique_ptr<HidHandle> handle)  : writer (std::move (handle)) {}

        bool write (const Report& report) override
        {
            std::array<std::uint8_t, KVL330HID_REPORT_SIZE + 1> framed {};
            std::memcpy (framed.data() + 1, report.data(), report.size());
            std::lock_guard<std::mutex> wl (writeLock);
            // hidapi returns the bytes sent, report ID included, or -1. The size is cast to int
            // because -1 compared as unsigned would pass for a full write.
            return writer->write (framed.data(), framed.size()) >= (int) framed.size();
        }

    private:
        std::mutex writeLock;   // HID_Write may come from several threads
        std::unique_ptr<HidHandle> writer;
    };

    // Runs body under the table's mutex, taking it here unless the caller has it: start() runs
    // under HID_Start's lock, the watcher's scans do not. A std::mutex must not be locked twice by
    // one thread.
    template <typename Body>
    void withTable (DeviceTable& table, bool locked, Body&& body)
    {
        if (locked)
        {
            body();
            return;
        }
        std::lock_guard<std::mutex> tl (table.mutex());
        body();
    }
}

// One opened path. The reader thread holds a reference to this object, so it must stay at one
// address and outlive the thread; it may be destroyed only after the join.
struct RealHidBackend::OpenDevice
{
    int number = 0;
    std::unique_ptr<HidHandle> reader;
    std::thread thread;
    std::atomic<bool> leave { false };   // asked to end
    std::atomic<bool> failed { false };  // its read failed
    std::atomic<bool> ended { false };   // its thread is done
};

RealHidBackend::RealHidBackend (DeviceTable& t, std::vector<HidIdentity> listed,
                                std::unique_ptr<HidApi> hidApi, std::unique_ptr<DeviceChangeWatch> changeWatch)
    : table (t), identities (std::move (listed)), api (std::move (hidApi)), watch (std::move (changeWatch))
{
}

RealHidBackend::~RealHidBackend()
{
    // HID_Stop destroys the backend with the table's lock held. That works because stop() has
    // already joined the threads, so nothing is left here to wait for.
    halt();
}

bool RealHidBackend::start()
{
    if (identities.empty() || api == nullptr)
        return false;

    if (watch == nullptr)
    {
        libraryLog ("cannot watch for HID devices; no real KVL-330 is opened");
        return false;
    }

    if (! api->init())
    {
        libraryLog ("hidapi did not start; no real KVL-330 is opened");
        return false;
    }

    stopping = false;
    // Runs before the watcher exists, so the two maps still have a single user. The argument is
    // true because HID_Start holds the table's lock; readers started here can queue reports only
    // once it lets go.
    scan (true);
    watcher = std::thread ([this] { watchLoop(); });
    return true;
}

void RealHidBackend::stop (std::unique_lock<std::mutex>& held)
{
    // Without the lock: a reader that just got a report needs it to finish.
    held.unlock();
    halt();
    held.lock();
}

// The watcher is ended first: while it runs it may add or erase devices, so the map can be walked
// here only after its join.
void RealHidBackend::halt()
{
    stopping = true;
    if (watch != nullptr)
        watch->interrupt();
    if (watcher.joinable())
        watcher.join();

    // All readers are told before the first join, so their waits run out together: ten idle
    // readers take about 250 ms in all, not up to 2.5 s.
    for (auto& d : devices)
        d.second->leave = true;
    for (auto& d : devices)
        if (d.second->thread.joinable())
            d.second->thread.join();
    // The table's own entries stay; HID_Stop clears them once it has the lock back.
    devices.clear();
    refused.clear();
}

void RealHidBackend::watchLoop()
{
    int timeoutMs = -1;
    // Each scan's result limits the next wait. The second look at stopping keeps a change that
    // arrives during halt() from starting another scan.
    while (! stopping && watch->wait (timeoutMs) && ! stopping)
        timeoutMs = scan (false);
}

void RealHidBackend::readLoop (OpenDevice& device)
{
    bool notedOddRead = false;

    while (! device.leave)
    {
        std::array<std::uint8_t, hidReadCapacity> data {};
        // A timeout gives 0, which matches no branch below, so the loop just looks at leave again.
        const int n = device.reader->read (data.data(), data.size(), hidReadWakeMs);

        if (n == KVL330HID_REPORT_SIZE)
        {
            Report report;
            std::memcpy (report.data(), data.data(), report.size());
            std::lock_guard<std::mutex> tl (table.mutex());
            table.queueInput (device.number, report);
        }
        else if (n < 0)
        {
            // Set before ended, because reapEnded() goes by ended first and then reads failed to
            // decide on a retry delay.
            device.failed = true;
            std::lock_guard<std::mutex> tl (table.mutex());
            // Removed here, so the program need not wait for the watcher; close() later repeats
            // the call for the same number.
            table.remove (device.number);
            break;
        }
        else if (n > 0 && ! notedOddRead)
        {
            // Not a report of this device: dropped, and said once.
            libraryLog ("device " + std::to_string (device.number) + " sent " + std::to_string (n)
                        + " bytes where a report is 64; such reads are ignored");
            notedOddRead = true;
        }
    }

    device.ended = true;
    // No device node need change when a read fails, so the watcher is woken to reap this device
    // and schedule its retry.
    if (device.failed && watch != nullptr)
        watch->poke();
}

// The lock taken for the removal is released before the join, since the reader may need it to
// finish. The one scan made under the lock, in start(), has no devices to close yet.
void RealHidBackend::close (OpenDevice& device, bool tableLocked)
{
    withTable (table, tableLocked, [&] { table.remove (device.number); });
    device.leave = true;
    if (device.thread.joinable())
        device.thread.join();
}

void RealHidBackend::reapEnded (bool tableLocked)
{
    for (auto it = devices.begin(); it != devices.end();)
    {
        if (! it->second->ended)
        {
            ++it;
            continue;
        }
        close (*it->second, tableLocked);
        if (it->second->failed)
        {
            // A device that fails again and again (opened without the access
            // its reads need, say) is not announced and removed every second.
            auto& refusal = refused[it->first];
            // The count before this failure sets the delay: the first gives 1 s, the second 2 s,
            // the third 4 s, the sixth and later 32 s. A successful open does not reset it; only
            // the path's disappearance does.
            const int doublings = std::min (refusal.readFailures++, 5);
            refusal.retryAfter = Clock::now() + hidRetryDelay * (1 << doublings);
        }
        it = devices.erase (it);
    }
}

void RealHidBackend::openDevice (const HidFound& found, const HidIdentity& identity, bool tableLocked)
{
    // Creates the entry for a new path. Its default retryAfter is the clock's epoch, so a first
    // attempt is not held back.
    auto& refusal = refused[found.path];
    if (Clock::now() < refusal.retryAfter)
        return;

    bool full = false;
    withTable (table, tableLocked, [&] { full = table.size() >= KVL330HID_MAX_DEVICES; });
    // Left unopened without a log line or a retry time; the next scan for whatever reason tries
    // again.
    if (full)
        return;

    std::string error;
    auto reader = api->open (found.path, error);
    // Skipped when the first open failed, so error still holds that reason.
    auto writer = reader != nullptr ? api->open (found.path, error) : nullptr;

    if (reader == nullptr || writer == nullptr)
    {
        // Tried again at the next change: udev giving access is one (IN_ATTRIB).
        if (! refusal.logged)
            libraryLog ("cannot open " + found.path + " (" + describe (identity) + "): " + error + openHint);
        refusal.logged = true;
        return;
    }

    refusal.logged = false;

    auto device = std::make_unique<OpenDevice>();
    device->reader = std::move (reader);
    // HID_Write takes a shared pointer to this link and writes outside the lock, so the write
    // handle stays open until such a write ends, even if the device is removed meanwhile.
    auto link = std::make_shared<RealHidLink> (std::move (writer));

    withTable (table, tableLocked, [&]
    {
        device->number = table.reserveNumber();
        // Present at start: in the table before HID_Start returns, unannounced,
        // as a virtual device is.
        table.add (device->number, identity.type, found.release, link, ! tableLocked);
    });

    // Moving the unique_ptr into the map leaves the object where it is, so the thread's pointer
    // stays good. The thread starts last, when the number it reports under is set.
    auto* raw = device.get();
    device->thread = std::thread ([this, raw] { readLoop (*raw); });
    devices.emplace (found.path, std::move (device));
}

int RealHidBackend::scan (bool tableLocked)
{
    // Goes first: an ended device still in the map would count as open below, and its path would
    // not be tried again.
    reapEnded (tableLocked);

    std::vector<std::pair<HidFound, HidIdentity>> present;
    std::set<std::string> presentPaths;
    // Results are compared again because hidapi takes a vendor or product of 0 as any. A path
    // found twice is kept once, with the identity listed first.
    for (auto& identity : identities)
        for (auto& found : api->enumerate (identity.vendor, identity.product))
            if (found.vendor == identity.vendor && found.product == identity.product
                 && presentPaths.insert (found.path).second)
                present.emplace_back (found, identity);

    for (auto it = devices.begin(); it != devices.end();)
    {
        if (presentPaths.count (it->first) != 0)
        {
            ++it;
            continue;
        }
        close (*it->second, tableLocked);
        it = devices.erase (it);
    }

    // A path that left is forgotten, so that it is tried (and said) afresh when it returns.
    for (auto it = refused.begin(); it != refused.end();)
        it = presentPaths.count (it->first) == 0 ? refused.erase (it) : std::next (it);

    for (auto& p : present)
        if (devices.count (p.first.path) == 0)
            openDevice (p.first, p.second, tableLocked);

    // The next wake-up: the first retry that is due.
    int timeoutMs = -1;
    const auto now = Clock::now();
    for (auto& r : refused)
    {
        if (r.second.retryAfter <= now)
            continue;
        // The cast drops fractions, so 1 is added to avoid waking just before the retry is due:
        // 999.4 ms left gives 1000.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (r.second.retryAfter - now).count() + 1;
        const int ms = (int) std::max<long long> (1, wait);
        timeoutMs = timeoutMs < 0 ? ms : std::min (timeoutMs, ms);
    }
    return timeoutMs;
}

std::unique_ptr<DeviceBackend> makeRealHidBackend (DeviceTable& table)
{
    auto list = readInstalledIdentities();
    for (auto& note : list.notes)
        libraryLog (note);

    if (list.identities.empty())
        return nullptr;

    // The watch may be null; start() then logs it and returns false.
    return std::make_unique<RealHidBackend> (table, std::move (list.identities), makeHidapiCalls(), makeDeviceChangeWatch());
}
