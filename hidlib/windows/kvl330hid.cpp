// kvl330hid.dll for tests and demos: the device library over named pipes to
// virtual devices (PipeTransport.h). One I/O thread (between HID_Start and
// HID_Stop) waits on the arrival event, a slow sweep timer and one overlapped
// read per device; it greets each new device, queues the reports it sends
// and announces arrivals, inputs and removals with PostMessage to the
// registered window. Every pipe is overlapped and every queue bounded, so a
// misbehaving peer is dropped but never stalls or crashes the host.
#include "kvl330hid.h"
#include "DeviceTable.h"
#include "HidTransport.h"
#include "PipeTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
    using Report = std::array<std::uint8_t, kvlReportSize>;
    using Clock = std::chrono::steady_clock;

    constexpr auto helloTimeout = std::chrono::milliseconds (1000);
    // The arrival event wakes one waiter; the sweep also runs this often in
    // case another process took the event first.
    constexpr auto sweepInterval = std::chrono::milliseconds (1000);
    constexpr auto busyRetry = std::chrono::milliseconds (20);
    constexpr DWORD writeTimeoutMs = 1000;
    constexpr size_t maxQueuedReports = 256;
    // Reads taken from one device per wake-up, so that a device that never
    // stops sending cannot keep the lock from the other callers.
    constexpr int maxPacketsPerWake = 64;

    // One open pipe to a device. HID_Write may hold it a moment after the
    // device was removed; the pipe closes when the last holder lets go.
    struct Connection
    {
        explicit Connection (HANDLE p)  : pipe (p), readEvent (kvlpipe::makeEvent()), writeEvent (kvlpipe::makeEvent()) {}

        ~Connection()
        {
            if (reading)
            {
                DWORD n = 0;
                CancelIoEx (pipe, &readOverlapped);
                GetOverlappedResult (pipe, &readOverlapped, &n, TRUE);
            }
            kvlpipe::closeHandle (pipe);
            kvlpipe::closeHandle (readEvent);
            kvlpipe::closeHandle (writeEvent);
        }

        bool usable() const noexcept   { return readEvent != nullptr && writeEvent != nullptr; }

        // Starts the next read; its completion signals readEvent.
        bool startRead()
        {
            readOverlapped = {};
            readOverlapped.hEvent = readEvent;
            if (ReadFile (pipe, readBuffer, sizeof readBuffer, nullptr, &readOverlapped)
                 || GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA)
            {
                reading = true;
                return true;
            }
            return false;
        }

        HANDLE pipe;
        HANDLE readEvent;
        HANDLE writeEvent;
        OVERLAPPED readOverlapped {};
        bool reading = false;
        // Larger than a report, so that a longer message shows as one of the wrong size.
        std::uint8_t readBuffer[2 * kvlReportSize];
        std::mutex writeLock;

        Connection (const Connection&) = delete;
        Connection& operator= (const Connection&) = delete;
    };

    struct Device
    {
        std::shared_ptr<Connection> link;
        int slot = 0;
        std::int32_t type = 0;
        std::int32_t firmware = 0;
        std::deque<Report> inputs;
    };

    enum class ReadResult { pending, done, failed };

    // Connected, hello not yet seen.
    struct Pending
    {
        std::shared_ptr<Connection> link;
        Clock::time_point helloDeadline;
    };

    struct Library
    {
        std::mutex lock;
        HWND window = nullptr;
        unsigned int inputMessage = 0, arrivalMessage = 0, removalMessage = 0;

        std::map<int, Device> devices;          // by device number, so in the order they came
        std::map<int, Pending> pending;         // by slot
        int nextNumber = 1;                     // never reused while the library is loaded

        bool running = false;
        HANDLE stopEvent = nullptr;
        HANDLE arrivalEvent = nullptr;
        Clock::time_point nextSweep;
        std::thread ioThread;

        // The process may end without HID_Stop; by then Windows has ended the thread.
        ~Library()
        {
            if (ioThread.joinable())
                ioThread.detach();
        }
    };

    Library& library()
    {
        static Library lib;
        return lib;
    }

    void post (Library& lib, unsigned int message, int number)
    {
        if (lib.window != nullptr && message != 0)
            PostMessageA (lib.window, message, (WPARAM) number, 0);
    }

    void removeDevice (Library& lib, int number)
    {
        if (lib.devices.erase (number) == 0)
            return;

        post (lib, lib.removalMessage, number);
        // A new device may already wait in the slot that was just freed.
        lib.nextSweep = Clock::now();
    }

    bool slotInUse (Library& lib, int slot)
    {
        return lib.pending.count (slot) != 0
            || std::any_of (lib.devices.begin(), lib.devices.end(), [slot] (const auto& d) { return d.second.slot == slot; });
    }

    // Connects to every slot that has a device we do not know yet. Lock held.
    void sweep (Library& lib)
    {
        lib.nextSweep = Clock::now() + sweepInterval;

        for (int slot = 1; slot <= kvlpipe::slotCount; ++slot)
        {
            if (slotInUse (lib, slot))
                continue;

            const auto name = kvlpipe::pipeName (slot);
            // Identification level only: a planted server cannot act as us.
            HANDLE pipe = CreateFileW (name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
            {
                // Another host took the device's free instance a moment ago; it makes the next one at once.
                if (GetLastError() == ERROR_PIPE_BUSY)
                    lib.nextSweep = std::min (lib.nextSweep, Clock::now() + busyRetry);
                continue;
            }

            DWORD mode = PIPE_READMODE_MESSAGE;
            if (! SetNamedPipeHandleState (pipe, &mode, nullptr, nullptr) || ! kvlpipe::ownedByCurrentUser (pipe))
            {
                CloseHandle (pipe);
                continue;
            }

            auto link = std::make_shared<Connection> (pipe);
            if (link->usable() && link->startRead())
                lib.pending[slot] = { std::move (link), Clock::now() + helloTimeout };
        }
    }

    // Result of a finished read: the bytes, or false for a broken pipe or a
    // message longer than the buffer.
    ReadResult finishRead (Connection& link, DWORD& size)
    {
        size = 0;
        if (GetOverlappedResult (link.pipe, &link.readOverlapped, &size, FALSE))
        {
            link.reading = false;
            return ReadResult::done;
        }
        if (GetLastError() == ERROR_IO_INCOMPLETE)
            return ReadResult::pending;
        link.reading = false;
        return ReadResult::failed;
    }

    // The first message on a new pipe must be a valid hello. The device is
    // numbered only then, so a peer that is refused costs no number. Returns
    // the greeted device, or nothing while waiting or when refused. Lock held.
    std::optional<Device> greet (Library& lib, int slot)
    {
        auto it = lib.pending.find (slot);
        if (it == lib.pending.end())
            return std::nullopt;

        auto link = it->second.link;
        DWORD size = 0;
        const auto result = finishRead (*link, size);
        if (result == ReadResult::pending)
            return std::nullopt;

        lib.pending.erase (it);

        Device device;
        if (result == ReadResult::failed || ! kvlDecodeHello (link->readBuffer, size, &device.type, &device.firmware)
             || ! link->startRead())
            return std::nullopt;

        device.link = std::move (link);
        device.slot = slot;
        return device;
    }

    // Takes the reports a device sent, one per message. A message of the
    // wrong size or a broken pipe ends the device. Lock held.
    void serviceDevice (Library& lib, int number)
    {
        for (int packets = 0; packets < maxPacketsPerWake; ++packets)
        {
            auto it = lib.devices.find (number);
            if (it == lib.devices.end())
                return;

            auto& device = it->second;
            auto& link = *device.link;
            DWORD size = 0;
            const auto result = finishRead (link, size);
            if (result == ReadResult::pending)
                return;

            if (result == ReadResult::failed || size != kvlReportSize)
            {
                removeDevice (lib, number);
                return;
            }

            // A full queue sheds the new report and posts nothing for it, so
            // the window queue never holds more than a device queue's worth.
            if (device.inputs.size() < maxQueuedReports)
            {
                Report report;
                std::memcpy (report.data(), link.readBuffer, kvlReportSize);
                device.inputs.push_back (report);
                post (lib, lib.inputMessage, number);
            }

            if (! link.startRead())
            {
                removeDevice (lib, number);
                return;
            }
        }
    }

    void expireHellos (Library& lib)
    {
        const auto now = Clock::now();
        for (auto it = lib.pending.begin(); it != lib.pending.end();)
            it = it->second.helloDeadline <= now ? lib.pending.erase (it) : std::next (it);
    }

    Clock::time_point nextDeadline (Library& lib)
    {
        auto first = lib.nextSweep;
        for (auto& p : lib.pending)
            first = std::min (first, p.second.helloDeadline);
        return first;
    }

    DWORD millisecondsUntil (Clock::time_point when)
    {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (when - Clock::now()).count() + 1;
        return (DWORD) std::max<long long> (0, wait);
    }

    void ioLoop (Library& lib)
    {
        for (;;)
        {
            std::vector<HANDLE> handles { lib.stopEvent, lib.arrivalEvent };
            DWORD timeout;
            {
                std::lock_guard<std::mutex> sl (lib.lock);
                for (auto& p : lib.pending)
                    handles.push_back (p.second.link->readEvent);
                for (auto& d : lib.devices)
                    if (handles.size() < MAXIMUM_WAIT_OBJECTS)
                        handles.push_back (d.second.link->readEvent);
                timeout = millisecondsUntil (nextDeadline (lib));
            }

            const DWORD woken = WaitForMultipleObjects ((DWORD) handles.size(), handles.data(), FALSE, timeout);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
                return;

            std::lock_guard<std::mutex> sl (lib.lock);

            // Every ready device is served, not only the first one the wait names.
            std::vector<int> numbers;
            for (auto& d : lib.devices)
                numbers.push_back (d.first);
            for (int number : numbers)
                serviceDevice (lib, number);

            std::vector<int> slots;
            for (auto& p : lib.pending)
                slots.push_back (p.first);
            for (int slot : slots)
            {
                if (auto device = greet (lib, slot))
                {
                    const int number = lib.nextNumber++;
                    lib.devices.emplace (number, std::move (*device));
                    post (lib, lib.arrivalMessage, number);
                }
            }

            expireHellos (lib);

            if (woken == WAIT_OBJECT_0 + 1 || Clock::now() >= lib.nextSweep)
                sweep (lib);
        }
    }

    // Devices already present when the library starts are greeted before
    // HID_Start returns, so that the caller's first search finds them, and
    // numbered in slot order: a device takes the lowest free slot, so that is
    // the order in which they were plugged in unless slots were freed between.
    void greetPresentDevices (Library& lib)
    {
        std::map<int, Device> greeted;

        while (! lib.pending.empty())
        {
            std::vector<HANDLE> handles;
            for (auto& p : lib.pending)
                handles.push_back (p.second.link->readEvent);

            WaitForMultipleObjects ((DWORD) handles.size(), handles.data(), FALSE, millisecondsUntil (nextDeadline (lib)));

            std::vector<int> slots;
            for (auto& p : lib.pending)
                slots.push_back (p.first);
            for (int slot : slots)
                if (auto device = greet (lib, slot))
                    greeted.emplace (slot, std::move (*device));

            expireHellos (lib);
        }

        for (auto& g : greeted)
            lib.devices.emplace (lib.nextNumber++, std::move (g.second));
    }

    void closeEverything (Library& lib)
    {
        lib.devices.clear();
        lib.pending.clear();
        kvlpipe::closeHandle (lib.stopEvent);
        kvlpipe::closeHandle (lib.arrivalEvent);
        lib.running = false;
    }
}

extern "C" {

int HID_Initialize (ModuleHandle)
{
    return 1;
}

int HID_SetCallback (WindowHandle window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    lib.window = window;
    lib.inputMessage = inputMessage;
    lib.arrivalMessage = arrivalMessage;
    lib.removalMessage = removalMessage;
    return 1;
}

int HID_Start (void)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);

    if (lib.running)
        return 1;

    const auto eventName = kvlpipe::arrivalEventName();
    kvlpipe::PrivateSecurity security;
    if (eventName.empty() || ! security.valid())
        return 0;

    lib.stopEvent = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    lib.arrivalEvent = CreateEventW (security.attributes(), FALSE, FALSE, eventName.c_str());
    if (lib.stopEvent == nullptr || lib.arrivalEvent == nullptr)
    {
        closeEverything (lib);
        return 0;
    }

    // The event exists before the sweep, so a device that plugs in between
    // the two is seen by the I/O thread's first wait.
    sweep (lib);
    greetPresentDevices (lib);

    lib.running = true;
    lib.ioThread = std::thread ([&lib] { ioLoop (lib); });
    return 1;
}

int HID_Stop (void)
{
    auto& lib = library();
    std::thread ioThread;
    {
        std::lock_guard<std::mutex> sl (lib.lock);
        if (! lib.running)
            return 1;
        SetEvent (lib.stopEvent);
        ioThread = std::move (lib.ioThread);
    }

    ioThread.join();

    std::lock_guard<std::mutex> sl (lib.lock);
    closeEverything (lib);
    return 1;
}

int HID_Finalize (void)
{
    HID_Stop();
    HID_SetCallback (nullptr, 0, 0, 0);
    return 1;
}

int HID_EnumHIDno (int32_t* deviceNumbers)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    return kvldevices::enumerate (lib.devices, deviceNumbers, 128);
}

int HID_GetDeviceType (int32_t deviceNumber)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    return kvldevices::typeOf (lib.devices, deviceNumber);
}

int HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    return kvldevices::firmwareOfType (lib.devices, deviceType, version);
}

int HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    return kvldevices::takeInput (lib.devices, deviceNumber, buffer, length);
}

int HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length)
{
    if (report == nullptr || length <= 0 || length > kvlReportSize)
        return 0;

    Report packet {};
    std::memcpy (packet.data(), report, (size_t) length);

    std::shared_ptr<Connection> link;
    {
        auto& lib = library();
        std::lock_guard<std::mutex> sl (lib.lock);
        auto it = lib.devices.find (deviceNumber);
        if (it == lib.devices.end())
            return 0;
        link = it->second.link;
    }

    // Outside the library lock: a device that does not read stalls only its writer, and not for long.
    std::lock_guard<std::mutex> wl (link->writeLock);
    return kvlpipe::writeMessage (link->pipe, link->writeEvent, packet.data(), (DWORD) packet.size(), writeTimeoutMs) ? 1 : 0;
}

} // extern "C"
