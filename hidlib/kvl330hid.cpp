// libkvl330hid.so: the device library over the virtual-device transport.
// Between HID_Start and HID_Stop the library watches the runtime folder for
// device sockets, greets each new device, queues the reports it sends and
// announces arrivals, inputs and removals by posting to the registered window.
// All of it hangs on one epoll set. When the registered window's queue is
// served by a message loop, that loop's thread does the reading as well (the
// set is watched through the windowing stand-in), so a reply reaches the
// window without passing through another thread; otherwise an I/O thread of
// the library's own waits on the set. Every socket is non-blocking and every
// queue bounded, so a misbehaving peer can be dropped but can never stall or
// crash the host.
#include "kvl330hid.h"
#include "DeviceTable.h"
#include "HidTransport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    using Report = std::array<std::uint8_t, kvlReportSize>;
    using Clock = std::chrono::steady_clock;

    constexpr auto helloTimeout = std::chrono::milliseconds (1000);
    constexpr size_t maxQueuedReports = 256;
    constexpr size_t maxDevices = 128;
    constexpr size_t maxPending = 32;
    // Packets taken from one device per wake-up, so that a device that never
    // stops sending cannot keep the lock from the other callers.
    constexpr int maxPacketsPerWake = 64;

    struct Device
    {
        int fd = -1;
        std::int32_t type = 0;
        std::int32_t firmware = 0;
        std::string path;
        std::deque<Report> inputs;
    };

    struct Pending
    {
        int number = 0;
        std::string path;
        Clock::time_point deadline;
    };

    struct Library
    {
        std::mutex lock;
        WindowHandle window = nullptr;
        unsigned int inputMessage = 0, arrivalMessage = 0, removalMessage = 0;

        std::map<int, Device> devices;          // by device number, so in connection order
        std::map<int, int> numberOfFd;
        std::map<int, Pending> pending;         // connected, hello not yet seen; by fd
        std::set<std::string> knownPaths;
        int nextNumber = 1;                     // never reused while the library is loaded

        bool running = false;
        bool servedByLoop = false;              // the window's message loop reads, no I/O thread
        std::string folder;
        int epollFd = -1, wakeFd = -1, inotifyFd = -1;
        int helloTimerFd = -1;                  // fires at the first greeting deadline
        bool helloTimerArmed = false;
        std::thread ioThread;
    };

    Library& library()
    {
        static Library lib;
        return lib;
    }

    void post (Library& lib, unsigned int message, int number)
    {
        if (lib.window != nullptr && message != 0)
            winPostMessage (lib.window, message, (WinParam) number, 0);
    }

    void closeFd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // Connects to one device socket; the hello is awaited by the caller. Lock held.
    void connectTo (Library& lib, const std::string& name)
    {
        if (name.empty() || name[0] == '.')
            return;   // devices bind under a hidden name and rename when ready

        const auto path = lib.folder + "/" + name;
        struct stat info {};
        sockaddr_un address {};

        if (lib.knownPaths.count (path) != 0 || lib.pending.size() >= maxPending
             || lib.devices.size() >= maxDevices || path.size() >= sizeof address.sun_path
             || ::lstat (path.c_str(), &info) != 0 || ! S_ISSOCK (info.st_mode))
            return;

        int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;

        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);

        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;

        if (::connect (fd, (const sockaddr*) &address, sizeof address) != 0
             || ::epoll_ctl (lib.epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        {
            ::close (fd);
            return;
        }

        // Numbered at connection, so that devices are listed in the order they were found.
        lib.pending[fd] = { lib.nextNumber++, path, Clock::now() + helloTimeout };
        lib.knownPaths.insert (path);
    }

    void dropPending (Library& lib, int fd)
    {
        auto it = lib.pending.find (fd);
        if (it == lib.pending.end())
            return;
        lib.knownPaths.erase (it->second.path);
        ::epoll_ctl (lib.epollFd, EPOLL_CTL_DEL, fd, nullptr);
        ::close (fd);
        lib.pending.erase (it);
    }

    void removeDevice (Library& lib, int number)
    {
        auto it = lib.devices.find (number);
        if (it == lib.devices.end())
            return;
        lib.knownPaths.erase (it->second.path);
        lib.numberOfFd.erase (it->second.fd);
        ::epoll_ctl (lib.epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
        ::close (it->second.fd);
        lib.devices.erase (it);
        post (lib, lib.removalMessage, number);
    }

    // The first packet of a new connection must be a valid hello. Lock held.
    void readHello (Library& lib, int fd, bool announce)
    {
        std::uint8_t packet[64];
        const auto n = ::recv (fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;

        Device device;
        if (n <= 0 || ! kvlDecodeHello (packet, (size_t) n, &device.type, &device.firmware))
        {
            dropPending (lib, fd);
            return;
        }

        device.fd = fd;
        device.path = lib.pending[fd].path;
        const int number = lib.pending[fd].number;
        lib.pending.erase (fd);

        lib.devices.emplace (number, std::move (device));
        lib.numberOfFd[fd] = number;

        if (announce)
            post (lib, lib.arrivalMessage, number);
    }

    // Reads whatever a device sent. A packet of the wrong size or a closed
    // connection ends the device. Lock held.
    void readReports (Library& lib, int number)
    {
        auto& device = lib.devices.at (number);

        for (int packets = 0; packets < maxPacketsPerWake; ++packets)
        {
            std::uint8_t packet[kvlReportSize + 1];
            const auto n = ::recv (device.fd, packet, sizeof packet, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;

            if (n != kvlReportSize)
            {
                removeDevice (lib, number);
                return;
            }

            // A full queue sheds the new report and posts nothing for it, so
            // the window queue never holds more than a device queue's worth.
            if (device.inputs.size() >= maxQueuedReports)
                continue;

            Report report;
            std::memcpy (report.data(), packet, kvlReportSize);
            device.inputs.push_back (report);
            post (lib, lib.inputMessage, number);
        }
    }

    // Devices already plugged in are taken oldest first, as they were plugged.
    void scanFolder (Library& lib)
    {
        std::vector<std::pair<timespec, std::string>> entries;

        if (DIR* dir = ::opendir (lib.folder.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                struct stat info {};
                if (::lstat ((lib.folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
                    entries.emplace_back (info.st_mtim, entry->d_name);
            }
            ::closedir (dir);
        }

        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
        {
            if (a.first.tv_sec != b.first.tv_sec)   return a.first.tv_sec < b.first.tv_sec;
            if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec < b.first.tv_nsec;
            return a.second < b.second;
        });

        for (auto& e : entries)
            connectTo (lib, e.second);
    }

    void readFolderEvents (Library& lib)
    {
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto n = ::read (lib.inotifyFd, buffer, sizeof buffer);
            if (n <= 0)
                return;

            for (ssize_t offset = 0; offset < n;)
            {
                auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    scanFolder (lib);
                else if (event->len > 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                    connectTo (lib, event->name);
                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

    void expirePending (Library& lib)
    {
        const auto now = Clock::now();
        std::vector<int> late;
        for (auto& p : lib.pending)
            if (p.second.deadline <= now)
                late.push_back (p.first);
        for (int fd : late)
            dropPending (lib, fd);
    }

    int nextTimeoutMs (Library& lib)
    {
        if (lib.pending.empty())
            return -1;

        auto first = Clock::time_point::max();
        for (auto& p : lib.pending)
            first = std::min (first, p.second.deadline);

        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (first - Clock::now()).count() + 1;
        return (int) std::max<long long> (0, wait);
    }

    // Arms the timer for the first greeting deadline, or disarms it. Lock held.
    void armHelloTimer (Library& lib)
    {
        const int ms = nextTimeoutMs (lib);
        itimerspec spec {};

        // Nothing to greet and nothing armed: the usual case, a reply, costs no call.
        if (ms < 0 && ! lib.helloTimerArmed)
            return;

        lib.helloTimerArmed = ms >= 0;

        if (ms >= 0)
        {
            // Zero would disarm the timer; a deadline already past fires at once.
            const int due = std::max (ms, 1);
            spec.it_value.tv_sec = due / 1000;
            spec.it_value.tv_nsec = (long) (due % 1000) * 1000000L;
        }

        ::timerfd_settime (lib.helloTimerFd, 0, &spec, nullptr);
    }

    // Handles what epoll reported; false once the wake-up fd asks the I/O thread to end. Lock held.
    bool handleEvents (Library& lib, const epoll_event* events, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int fd = events[i].data.fd;

            if (fd == lib.wakeFd)
                return false;

            if (fd == lib.helloTimerFd)
            {
                std::uint64_t expirations = 0;
                [[maybe_unused]] auto r = ::read (fd, &expirations, sizeof expirations);
            }
            else if (fd == lib.inotifyFd)
                readFolderEvents (lib);
            else if (lib.pending.count (fd) != 0)
                readHello (lib, fd, true);
            else if (auto it = lib.numberOfFd.find (fd); it != lib.numberOfFd.end())
                readReports (lib, it->second);
        }

        expirePending (lib);
        armHelloTimer (lib);
        return true;
    }

    // One pass over whatever is ready now, without waiting. Lock held.
    void serviceNow (Library& lib)
    {
        if (! lib.running || ! lib.servedByLoop)
            return;

        epoll_event events[32];
        const int count = ::epoll_wait (lib.epollFd, events, 32, 0);
        if (count > 0)
            handleEvents (lib, events, count);
    }

    // Called by the message loop's thread whenever the epoll set is readable.
    void onReadable (int, void* context)
    {
        auto& lib = *static_cast<Library*> (context);
        std::lock_guard<std::mutex> sl (lib.lock);
        serviceNow (lib);
    }

    void ioLoop (Library& lib)
    {
        epoll_event events[32];

        for (;;)
        {
            const int count = ::epoll_wait (lib.epollFd, events, 32, -1);
            if (count < 0 && errno != EINTR)
                return;

            std::lock_guard<std::mutex> sl (lib.lock);

            if (count > 0 && ! handleEvents (lib, events, count))
                return;
        }
    }

    // Devices already present when the library starts are greeted before
    // HID_Start returns, so that the caller's first search finds them.
    void greetPresentDevices (Library& lib)
    {
        while (! lib.pending.empty())
        {
            std::vector<pollfd> fds;
            for (auto& p : lib.pending)
                fds.push_back ({ p.first, POLLIN, 0 });

            const int timeout = nextTimeoutMs (lib);
            if (::poll (fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                break;

            for (auto& p : fds)
                if (p.revents != 0)
                    readHello (lib, p.fd, false);

            expirePending (lib);
        }
    }

    void closeEverything (Library& lib)
    {
        for (auto& d : lib.devices)
            ::close (d.second.fd);
        for (auto& p : lib.pending)
            ::close (p.first);
        lib.devices.clear();
        lib.numberOfFd.clear();
        lib.pending.clear();
        lib.knownPaths.clear();
        closeFd (lib.inotifyFd);
        closeFd (lib.wakeFd);
        closeFd (lib.helloTimerFd);
        lib.helloTimerArmed = false;
        closeFd (lib.epollFd);
        lib.running = false;
        lib.servedByLoop = false;
    }

    bool watch (Library& lib, int fd)
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl (lib.epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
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

    // A folder that fails the ownership and mode check is not used at all.
    char folder[256];
    if (! kvlRuntimeFolder (folder, sizeof folder, nullptr, 0))
        return 0;

    lib.folder = folder;
    lib.epollFd = ::epoll_create1 (EPOLL_CLOEXEC);
    lib.wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    lib.inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    lib.helloTimerFd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    // The watch comes before the scan so that no device slips between them;
    // the set of known paths keeps a device from being connected twice.
    if (lib.epollFd < 0 || lib.wakeFd < 0 || lib.inotifyFd < 0 || lib.helloTimerFd < 0
         || ::inotify_add_watch (lib.inotifyFd, folder, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW) < 0
         || ! watch (lib, lib.wakeFd) || ! watch (lib, lib.inotifyFd) || ! watch (lib, lib.helloTimerFd))
    {
        closeEverything (lib);
        return 0;
    }

    scanFolder (lib);
    greetPresentDevices (lib);
    armHelloTimer (lib);

    lib.running = true;

    // A window whose queue a message loop serves gets its messages from that
    // loop's thread directly; anyone else keeps the library's own thread.
    if (lib.window != nullptr && winWatchFd (lib.epollFd, onReadable, &lib) != 0)
    {
        lib.servedByLoop = true;
    }
    else
    {
        lib.ioThread = std::thread ([&lib] { ioLoop (lib); });
        ::pthread_setname_np (lib.ioThread.native_handle(), "kvl330hid-io");
    }

    return 1;
}

int HID_Stop (void)
{
    auto& lib = library();
    std::thread ioThread;
    int watchedFd = -1;
    {
        std::lock_guard<std::mutex> sl (lib.lock);
        if (! lib.running)
            return 1;

        if (lib.servedByLoop)
        {
            // From here on the loop's handler finds nothing to do.
            lib.servedByLoop = false;
            watchedFd = lib.epollFd;
        }
        else
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (lib.wakeFd, &one, sizeof one);
            ioThread = std::move (lib.ioThread);
        }
    }

    // Without the lock: a handler still running needs it to finish.
    if (watchedFd >= 0)
        winUnwatchFd (watchedFd);

    if (ioThread.joinable())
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
    if (deviceNumbers == nullptr)
        return 0;

    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    serviceNow (lib);
    return kvldevices::enumerate (lib.devices, deviceNumbers, (int) maxDevices);
}

int HID_GetDeviceType (int32_t deviceNumber)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    serviceNow (lib);
    return kvldevices::typeOf (lib.devices, deviceNumber);
}

int HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t)
{
    if (version == nullptr)
        return 0;

    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    serviceNow (lib);
    return kvldevices::firmwareOfType (lib.devices, deviceType, version);
}

int HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);

    // A caller that polls instead of pumping its window's messages still gets
    // its reports while the message loop does the reading.
    if (buffer != nullptr && length != nullptr && *length > 0)
        if (auto it = lib.devices.find (deviceNumber); it != lib.devices.end() && it->second.inputs.empty())
            serviceNow (lib);

    return kvldevices::takeInput (lib.devices, deviceNumber, buffer, length);
}

int HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length)
{
    if (report == nullptr || length <= 0 || length > kvlReportSize)
        return 0;

    Report packet {};
    std::memcpy (packet.data(), report, (size_t) length);

    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.lock);
    auto it = lib.devices.find (deviceNumber);
    if (it == lib.devices.end())
        return 0;

    return ::send (it->second.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == kvlReportSize ? 1 : 0;
}

} // extern "C"
