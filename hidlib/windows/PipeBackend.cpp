// The Windows backend of our kvl330hid.dll (for tests and demos): devices
// are named pipes of this user's (PrivatePipe.h). One I/O thread, while the
// library runs, waits on this host's own arrival event, a sweep timer and one
// overlapped read per device; it greets each new device and queues the
// reports it sends. Every pipe is overlapped and every queue bounded, so a
// misbehaving peer is dropped but never stalls or crashes the host.
#include "DeviceBackend.h"
#include "HidTransport.h"
#include "PipeEnd.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

void postToWindow (void* window, unsigned int message, int number)
{
    PostMessageA (static_cast<HWND> (window), message, (WPARAM) number, 0);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr auto helloTimeout = std::chrono::milliseconds (1000);
    // Every device sets this host's own event, so the sweep that runs anyway
    // only catches what went wrong (a hello too late, a pipe busy too long).
    // Under Wine each sweep is 16 round trips to wineserver: kept rare.
    constexpr auto safetySweepInterval = std::chrono::seconds (30);
    // A host that found every host slot taken hears no arrival: it sweeps often.
    constexpr auto sweepInterval = std::chrono::milliseconds (1000);
    constexpr auto busyRetry = std::chrono::milliseconds (20);
    // A peer that never makes its next instance would keep the busy retry
    // going for ever; after this many in a row, a busy slot is tried once a second.
    constexpr int maxBusyRetries = 25;
    constexpr DWORD writeTimeoutMs = 1000;
    // Reads taken from one device per wake-up, so that a device that never
    // stops sending cannot keep the lock from the other callers.
    constexpr int maxPacketsPerWake = 64;

    // One open pipe to a device. HID_Write may hold it a moment after the
    // device was removed; the pipe closes when the last holder lets go.
    // Reads happen under the library's lock, writes under the link's own.
    class PipeLink final : public DeviceLink
    {
    public:
        explicit PipeLink (HANDLE pipe)  : end (pipe) {}

        bool write (const Report& report) override
        {
            std::lock_guard<std::mutex> wl (writeLock);
            return end.write (report.data(), (DWORD) report.size(), writeTimeoutMs);
        }

        kvlpipe::PipeEnd end;

    private:
        std::mutex writeLock;
    };

    struct Connected
    {
        std::shared_ptr<PipeLink> link;
        int slot = 0;
    };

    // Connected, hello not yet seen.
    struct Pending
    {
        std::shared_ptr<PipeLink> link;
        Clock::time_point helloDeadline;
    };

    struct Greeted
    {
        std::shared_ptr<PipeLink> link;
        std::int32_t type = 0, firmware = 0;
    };

    class PipeBackend final : public DeviceBackend
    {
    public:
        explicit PipeBackend (DeviceTable& t)  : table (t) {}

        // The process may end without HID_Stop; by then Windows has ended the thread.
        ~PipeBackend() override
        {
            if (ioThread.joinable())
                ioThread.detach();
            closeEverything();
        }

        bool start() override;
        void stop (std::unique_lock<std::mutex>& held) override;

    private:
        void removeDevice (int number);
        bool slotInUse (int slot) const;
        void sweep();
        std::optional<Greeted> greet (int slot);
        void addDevice (int slot, Greeted greeted, bool announce);
        void serviceDevice (int number);
        void expireHellos();
        Clock::time_point nextDeadline() const;
        void ioLoop();
        void greetPresentDevices();
        void closeEverything();

        DeviceTable& table;
        std::map<int, Connected> devices;       // by device number
        std::map<int, Pending> pending;         // by slot

        HANDLE stopEvent = nullptr;
        HANDLE arrivalEvent = nullptr;
        bool hearsArrivals = false;         // the arrival event is this host's own, set by every new device
        Clock::time_point nextSweep;
        int busyRetries = 0;
        std::thread ioThread;
    };

    DWORD millisecondsUntil (Clock::time_point when)
    {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (when - Clock::now()).count() + 1;
        return (DWORD) std::max<long long> (0, wait);
    }

    void PipeBackend::removeDevice (int number)
    {
        if (devices.erase (number) == 0)
            return;

        table.remove (number);
        // A new device may already wait in the slot that was just freed.
        nextSweep = Clock::now();
    }

    bool PipeBackend::slotInUse (int slot) const
    {
        return pending.count (slot) != 0
            || std::any_of (devices.begin(), devices.end(), [slot] (const auto& d) { return d.second.slot == slot; });
    }

    // Connects to every slot that has a device we do not know yet. Lock held.
    void PipeBackend::sweep()
    {
        nextSweep = Clock::now() + (hearsArrivals ? safetySweepInterval : sweepInterval);
        bool busy = false;

        for (int slot = 1; slot <= kvlpipe::slotCount; ++slot)
        {
            if (slotInUse (slot))
                continue;

            const auto name = kvlpipe::pipeName (slot);
            // Identification level only: a planted server cannot act as us.
            HANDLE pipe = CreateFileW (name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
            {
                // Another host took the device's free instance a moment ago; it makes the next one at once.
                if (GetLastError() == ERROR_PIPE_BUSY)
                    busy = true;
                continue;
            }

            DWORD mode = PIPE_READMODE_MESSAGE;
            if (! SetNamedPipeHandleState (pipe, &mode, nullptr, nullptr) || ! kvlpipe::ownedByCurrentUser (pipe))
            {
                CloseHandle (pipe);
                continue;
            }

            auto link = std::make_shared<PipeLink> (pipe);
            if (link->end.usable() && link->end.startRead())
                pending[slot] = { std::move (link), Clock::now() + helloTimeout };
        }

        if (! busy)
            busyRetries = 0;
        else
            nextSweep = std::min (nextSweep, Clock::now() + (busyRetries++ < maxBusyRetries ? busyRetry : sweepInterval));
    }

    // The first message on a new pipe must be a valid hello. The device is
    // numbered only then, so a peer that is refused costs no number. Returns
    // the greeted device, or nothing while waiting or when refused. Lock held.
    std::optional<Greeted> PipeBackend::greet (int slot)
    {
        auto it = pending.find (slot);
        if (it == pending.end())
            return std::nullopt;

        auto link = it->second.link;
        DWORD size = 0;
        const auto result = link->end.finishRead (size);
        if (result == kvlpipe::PipeEnd::Read::pending)
            return std::nullopt;

        pending.erase (it);

        Greeted greeted;
        if (result != kvlpipe::PipeEnd::Read::whole
             || ! kvlDecodeHello (link->end.data(), size, &greeted.type, &greeted.firmware))
            return std::nullopt;

        // Read before the next read reuses the buffer.
        link->setWriteCostUs (kvlHelloWriteCostUs (link->end.data(), size));
        if (! link->end.startRead())
            return std::nullopt;

        greeted.link = std::move (link);
        return greeted;
    }

    void PipeBackend::addDevice (int slot, Greeted greeted, bool announce)
    {
        const int number = table.reserveNumber();
        devices[number] = { greeted.link, slot };
        table.add (number, greeted.type, greeted.firmware, std::move (greeted.link), announce);
    }

    // Takes the reports a device sent, one per message. A message of the
    // wrong size or a broken pipe ends the device. Lock held.
    void PipeBackend::serviceDevice (int number)
    {
        for (int packets = 0; packets < maxPacketsPerWake; ++packets)
        {
            auto it = devices.find (number);
            if (it == devices.end())
                return;

            auto& end = it->second.link->end;
            DWORD size = 0;
            const auto result = end.finishRead (size);
            if (result == kvlpipe::PipeEnd::Read::pending)
                return;

            if (result != kvlpipe::PipeEnd::Read::whole || size != KVL330HID_REPORT_SIZE)
            {
                removeDevice (number);
                return;
            }

            Report report;
            std::memcpy (report.data(), end.data(), KVL330HID_REPORT_SIZE);
            table.queueInput (number, report);

            if (! end.startRead())
            {
                removeDevice (number);
                return;
            }
        }
    }

    void PipeBackend::expireHellos()
    {
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();)
            it = it->second.helloDeadline <= now ? pending.erase (it) : std::next (it);
    }

    Clock::time_point PipeBackend::nextDeadline() const
    {
        auto first = nextSweep;
        for (auto& p : pending)
            first = std::min (first, p.second.helloDeadline);
        return first;
    }

    void PipeBackend::ioLoop()
    {
        for (;;)
        {
            std::vector<HANDLE> handles { stopEvent, arrivalEvent };
            DWORD timeout;
            {
                std::lock_guard<std::mutex> sl (table.mutex());
                for (auto& p : pending)
                    handles.push_back (p.second.link->end.readSignal());
                for (auto& d : devices)
                    if (handles.size() < MAXIMUM_WAIT_OBJECTS)
                        handles.push_back (d.second.link->end.readSignal());
                timeout = millisecondsUntil (nextDeadline());
            }

            const DWORD woken = WaitForMultipleObjects ((DWORD) handles.size(), handles.data(), FALSE, timeout);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
                return;

            std::lock_guard<std::mutex> sl (table.mutex());

            // Every ready device is served, not only the first one the wait names.
            std::vector<int> numbers;
            for (auto& d : devices)
                numbers.push_back (d.first);
            for (int number : numbers)
                serviceDevice (number);

            std::vector<int> slots;
            for (auto& p : pending)
                slots.push_back (p.first);
            for (int slot : slots)
                if (auto greeted = greet (slot))
                    addDevice (slot, std::move (*greeted), true);

            expireHellos();

            if (woken == WAIT_OBJECT_0 + 1)
                busyRetries = 0;   // a new device: its slot may be busy for a moment again
            if (woken == WAIT_OBJECT_0 + 1 || Clock::now() >= nextSweep)
                sweep();
        }
    }

    // Devices already present when the library starts are greeted before
    // HID_Start returns, so that the caller's first search finds them, and
    // numbered in slot order: a device takes the lowest free slot, so that is
    // the order in which they were plugged in unless slots were freed between.
    void PipeBackend::greetPresentDevices()
    {
        std::map<int, Greeted> greeted;

        while (! pending.empty())
        {
            std::vector<HANDLE> handles;
            for (auto& p : pending)
                handles.push_back (p.second.link->end.readSignal());

            WaitForMultipleObjects ((DWORD) handles.size(), handles.data(), FALSE, millisecondsUntil (nextDeadline()));

            std::vector<int> slots;
            for (auto& p : pending)
                slots.push_back (p.first);
            for (int slot : slots)
                if (auto device = greet (slot))
                    greeted.emplace (slot, std::move (*device));

            expireHellos();
        }

        for (auto& g : greeted)
            addDevice (g.first, std::move (g.second), false);
    }

    void PipeBackend::closeEverything()
    {
        devices.clear();
        pending.clear();
        kvlpipe::closeHandle (stopEvent);
        kvlpipe::closeHandle (arrivalEvent);
    }

    bool PipeBackend::start()
    {
        kvlpipe::PrivateSecurity security;
        if (kvlpipe::pipeName (1).empty() || ! security.valid())
            return false;

        stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        if (stopEvent == nullptr)
        {
            closeEverything();
            return false;
        }
        // Without an event of its own the host still finds devices, by sweeping
        // often; an event nobody sets keeps the I/O thread's wait the same.
        arrivalEvent = kvlpipe::claimArrivalEvent (security);
        hearsArrivals = arrivalEvent != nullptr;
        if (! hearsArrivals)
            arrivalEvent = CreateEventW (nullptr, FALSE, FALSE, nullptr);
        if (arrivalEvent == nullptr)
        {
            closeEverything();
            return false;
        }

        // The event exists before the sweep, so a device that plugs in between
        // the two is seen by the I/O thread's first wait.
        sweep();
        greetPresentDevices();

        ioThread = std::thread ([this] { ioLoop(); });
        return true;
    }

    void PipeBackend::stop (std::unique_lock<std::mutex>& held)
    {
        SetEvent (stopEvent);

        held.unlock();
        if (ioThread.joinable())
            ioThread.join();
        held.lock();

        closeEverything();
        table.clear();
    }
}

std::unique_ptr<DeviceBackend> makeVirtualDeviceBackend (DeviceTable& table)
{
    return std::make_unique<PipeBackend> (table);
}
