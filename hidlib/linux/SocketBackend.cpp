// The Linux backend of the device library: devices are listening Unix
// sockets in the private runtime folder (HidTransport.h). While it runs it
// watches the folder for device sockets, greets each new device and queues
// the reports it sends. All of it hangs on one epoll set. When the window
// that hears of devices has a message loop serving its queue, that loop's
// thread does the reading as well (the set is watched through the message
// queue), so a reply reaches the window without passing through another
// thread; otherwise an I/O thread of the backend's own waits on the set.
// Every socket is non-blocking and every queue bounded, so a misbehaving peer
// can be dropped but can never stall or crash the host.
#include "DeviceBackend.h"
#include "HidTransport.h"
#include "MessageQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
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

void postToWindow (void* window, unsigned int message, int number)
{
    winPostMessage (static_cast<WindowHandle> (window), message, (WinParam) number, 0);
}

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr auto helloTimeout = std::chrono::milliseconds (1000);
    constexpr std::size_t maxPending = 32;
    // Packets taken from one device per wake-up, so that a device that never
    // stops sending cannot keep the lock from the other callers.
    constexpr int maxPacketsPerWake = 64;

    void closeFd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // A greeted device's socket; it closes when the last holder lets go.
    class SocketLink final : public DeviceLink
    {
    public:
        explicit SocketLink (int socket)  : fd (socket) {}
        ~SocketLink() override   { closeFd (fd); }

        bool write (const Report& report) override
        {
            return ::send (fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == (ssize_t) report.size();
        }

        int socket() const noexcept   { return fd; }

    private:
        int fd;

        SocketLink (const SocketLink&) = delete;
        SocketLink& operator= (const SocketLink&) = delete;
    };

    struct Connected
    {
        std::shared_ptr<SocketLink> link;
        std::string path;
    };

    struct Pending
    {
        int number = 0;
        std::string path;
        Clock::time_point deadline;
    };

    class SocketBackend final : public DeviceBackend
    {
    public:
        explicit SocketBackend (DeviceTable& t)  : table (t) {}

        // The process may end without HID_Stop; the thread must not hold it up.
        ~SocketBackend() override
        {
            if (ioThread.joinable())
                ioThread.detach();
        }

        bool start() override;
        void stop (std::unique_lock<std::mutex>& held) override;
        void service() override;

    private:
        void connectTo (const std::string& name);
        void dropPending (int fd);
        void removeDevice (int number);
        void readHello (int fd, bool announce);
        void readReports (int number);
        void scanFolder();
        void readFolderEvents();
        void expirePending();
        int nextTimeoutMs() const;
        void armHelloTimer();
        bool handleEvents (const epoll_event* events, int count);
        void ioLoop();
        void greetPresentDevices();
        void closeEverything();
        bool watch (int fd);

        static void onReadable (int, void* context);

        DeviceTable& table;
        std::map<int, Connected> devices;       // by device number
        std::map<int, int> numberOfFd;
        std::map<int, Pending> pending;         // connected, hello not yet seen; by fd
        std::set<std::string> knownPaths;

        bool servedByLoop = false;              // the window's message loop reads, no I/O thread
        std::string folder;
        int epollFd = -1, wakeFd = -1, inotifyFd = -1;
        int helloTimerFd = -1;                  // fires at the first greeting deadline
        bool helloTimerArmed = false;
        std::thread ioThread;
    };

    // Connects to one device socket; the hello is awaited by the caller. Lock held.
    void SocketBackend::connectTo (const std::string& name)
    {
        if (name.empty() || name[0] == '.')
            return;   // devices bind under a hidden name and rename when ready

        const auto path = folder + "/" + name;
        struct stat info {};
        sockaddr_un address {};

        if (knownPaths.count (path) != 0 || pending.size() >= maxPending
             || table.size() >= KVL330HID_MAX_DEVICES || path.size() >= sizeof address.sun_path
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
             || ::epoll_ctl (epollFd, EPOLL_CTL_ADD, fd, &event) != 0)
        {
            ::close (fd);
            return;
        }

        // Numbered at connection, so that devices are listed in the order they were found.
        pending[fd] = { table.reserveNumber(), path, Clock::now() + helloTimeout };
        knownPaths.insert (path);
    }

    void SocketBackend::dropPending (int fd)
    {
        auto it = pending.find (fd);
        if (it == pending.end())
            return;
        knownPaths.erase (it->second.path);
        ::epoll_ctl (epollFd, EPOLL_CTL_DEL, fd, nullptr);
        ::close (fd);
        pending.erase (it);
    }

    void SocketBackend::removeDevice (int number)
    {
        auto it = devices.find (number);
        if (it == devices.end())
            return;
        knownPaths.erase (it->second.path);
        numberOfFd.erase (it->second.link->socket());
        ::epoll_ctl (epollFd, EPOLL_CTL_DEL, it->second.link->socket(), nullptr);
        devices.erase (it);
        table.remove (number);
    }

    // The first packet of a new connection must be a valid hello. Lock held.
    void SocketBackend::readHello (int fd, bool announce)
    {
        std::uint8_t packet[64];
        const auto n = ::recv (fd, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;

        std::int32_t type = 0, firmware = 0;
        if (n <= 0 || ! kvlDecodeHello (packet, (size_t) n, &type, &firmware))
        {
            dropPending (fd);
            return;
        }

        const auto greeted = pending[fd];
        pending.erase (fd);

        auto link = std::make_shared<SocketLink> (fd);
        link->setWriteCostUs (kvlHelloWriteCostUs (packet, (std::size_t) n));
        devices[greeted.number] = { link, greeted.path };
        numberOfFd[fd] = greeted.number;
        table.add (greeted.number, type, firmware, std::move (link), announce);
    }

    // Reads whatever a device sent. A packet of the wrong size or a closed
    // connection ends the device. Lock held.
    void SocketBackend::readReports (int number)
    {
        const int fd = devices.at (number).link->socket();

        for (int packets = 0; packets < maxPacketsPerWake; ++packets)
        {
            std::uint8_t packet[KVL330HID_REPORT_SIZE + 1];
            const auto n = ::recv (fd, packet, sizeof packet, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;

            if (n != KVL330HID_REPORT_SIZE)
            {
                removeDevice (number);
                return;
            }

            Report report;
            std::memcpy (report.data(), packet, KVL330HID_REPORT_SIZE);
            table.queueInput (number, report);
        }
    }

    // Devices already plugged in are taken oldest first, as they were plugged.
    void SocketBackend::scanFolder()
    {
        std::vector<std::pair<timespec, std::string>> entries;

        if (DIR* dir = ::opendir (folder.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                struct stat info {};
                if (::lstat ((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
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
            connectTo (e.second);
    }

    void SocketBackend::readFolderEvents()
    {
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto n = ::read (inotifyFd, buffer, sizeof buffer);
            if (n <= 0)
                return;

            for (ssize_t offset = 0; offset < n;)
            {
                auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    scanFolder();
                else if (event->len > 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                    connectTo (event->name);
                offset += (ssize_t) (sizeof (inotify_event) + event->len);
            }
        }
    }

    void SocketBackend::expirePending()
    {
        const auto now = Clock::now();
        std::vector<int> late;
        for (auto& p : pending)
            if (p.second.deadline <= now)
                late.push_back (p.first);
        for (int fd : late)
            dropPending (fd);
    }

    int SocketBackend::nextTimeoutMs() const
    {
        if (pending.empty())
            return -1;

        auto first = Clock::time_point::max();
        for (auto& p : pending)
            first = std::min (first, p.second.deadline);

        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (first - Clock::now()).count() + 1;
        return (int) std::max<long long> (0, wait);
    }

    // Arms the timer for the first greeting deadline, or disarms it. Lock held.
    void SocketBackend::armHelloTimer()
    {
        const int ms = nextTimeoutMs();
        itimerspec spec {};

        // Nothing to greet and nothing armed: the usual case, a reply, costs no call.
        if (ms < 0 && ! helloTimerArmed)
            return;

        helloTimerArmed = ms >= 0;

        if (ms >= 0)
        {
            // Zero would disarm the timer; a deadline already past fires at once.
            const int due = std::max (ms, 1);
            spec.it_value.tv_sec = due / 1000;
            spec.it_value.tv_nsec = (long) (due % 1000) * 1000000L;
        }

        ::timerfd_settime (helloTimerFd, 0, &spec, nullptr);
    }

    // Handles what epoll reported; false once the wake-up fd asks the I/O thread to end. Lock held.
    bool SocketBackend::handleEvents (const epoll_event* events, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int fd = events[i].data.fd;

            if (fd == wakeFd)
                return false;

            if (fd == helloTimerFd)
            {
                std::uint64_t expirations = 0;
                [[maybe_unused]] auto r = ::read (fd, &expirations, sizeof expirations);
            }
            else if (fd == inotifyFd)
                readFolderEvents();
            else if (pending.count (fd) != 0)
                readHello (fd, true);
            else if (auto it = numberOfFd.find (fd); it != numberOfFd.end())
                readReports (it->second);
        }

        expirePending();
        armHelloTimer();
        return true;
    }

    // One pass over whatever is ready now, without waiting. Lock held.
    void SocketBackend::service()
    {
        if (! servedByLoop)
            return;

        epoll_event events[32];
        const int count = ::epoll_wait (epollFd, events, 32, 0);
        if (count > 0)
            handleEvents (events, count);
    }

    // Called by the message loop's thread whenever the epoll set is readable.
    void SocketBackend::onReadable (int, void* context)
    {
        auto& backend = *static_cast<SocketBackend*> (context);
        std::lock_guard<std::mutex> sl (backend.table.mutex());
        backend.service();
    }

    void SocketBackend::ioLoop()
    {
        epoll_event events[32];

        for (;;)
        {
            const int count = ::epoll_wait (epollFd, events, 32, -1);
            if (count < 0 && errno != EINTR)
                return;

            std::lock_guard<std::mutex> sl (table.mutex());

            if (count > 0 && ! handleEvents (events, count))
                return;
        }
    }

    // Devices already present when the library starts are greeted before
    // HID_Start returns, so that the caller's first search finds them.
    void SocketBackend::greetPresentDevices()
    {
        while (! pending.empty())
        {
            std::vector<pollfd> fds;
            for (auto& p : pending)
                fds.push_back ({ p.first, POLLIN, 0 });

            const int timeout = nextTimeoutMs();
            if (::poll (fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                break;

            for (auto& p : fds)
                if (p.revents != 0)
                    readHello (p.fd, false);

            expirePending();
        }
    }

    void SocketBackend::closeEverything()
    {
        for (auto& p : pending)
            ::close (p.first);
        devices.clear();
        numberOfFd.clear();
        pending.clear();
        knownPaths.clear();
        table.clear();
        closeFd (inotifyFd);
        closeFd (wakeFd);
        closeFd (helloTimerFd);
        helloTimerArmed = false;
        closeFd (epollFd);
        servedByLoop = false;
    }

    bool SocketBackend::watch (int fd)
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl (epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    bool SocketBackend::start()
    {
        // A folder that fails the ownership and mode check is not used at all.
        char path[256];
        if (! kvlRuntimeFolder (path, sizeof path, nullptr, 0))
            return false;

        folder = path;
        epollFd = ::epoll_create1 (EPOLL_CLOEXEC);
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        helloTimerFd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

        // The watch comes before the scan so that no device slips between them;
        // the set of known paths keeps a device from being connected twice.
        if (epollFd < 0 || wakeFd < 0 || inotifyFd < 0 || helloTimerFd < 0
             || ::inotify_add_watch (inotifyFd, path, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW) < 0
             || ! watch (wakeFd) || ! watch (inotifyFd) || ! watch (helloTimerFd))
        {
            closeEverything();
            return false;
        }

        scanFolder();
        greetPresentDevices();
        armHelloTimer();

        // A window whose queue a message loop serves gets its messages from that
        // loop's thread directly; anyone else gets the backend's own thread.
        if (table.hasWindow() && messageQueueWatchFd (epollFd, onReadable, this) != 0)
        {
            servedByLoop = true;
        }
        else
        {
            ioThread = std::thread ([this] { ioLoop(); });
            ::pthread_setname_np (ioThread.native_handle(), "kvl330hid-io");
        }

        return true;
    }

    void SocketBackend::stop (std::unique_lock<std::mutex>& held)
    {
        int watchedFd = -1;

        if (servedByLoop)
        {
            // From here on the loop's handler finds nothing to do.
            servedByLoop = false;
            watchedFd = epollFd;
        }
        else
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof one);
        }

        // Without the lock: a handler still running needs it to finish.
        held.unlock();

        if (watchedFd >= 0)
            messageQueueUnwatchFd (watchedFd);

        if (ioThread.joinable())
            ioThread.join();

        held.lock();
        closeEverything();
    }
}

std::unique_ptr<DeviceBackend> makeVirtualDeviceBackend (DeviceTable& table)
{
    return std::make_unique<SocketBackend> (table);
}
