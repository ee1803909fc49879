// The virtual KVL-330 behind a listening socket: accepts host connections,
// greets each with the hello packet, answers every 64-byte report through
// DeviceModel on its own thread, and injects the faults it was asked for.
#include "VirtualDevice.h"
#include "DeviceModel.h"
#include "HidTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    std::atomic<int> plugCounter { 0 };

    std::string targetFileName (const std::string& dir, int target)
    {
        return dir + "/target-" + std::to_string (target) + ".bin";
    }

    std::int64_t nowNs()
    {
        timespec ts {};
        clock_gettime (CLOCK_MONOTONIC, &ts);
        return std::int64_t (ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    // Sleeps to an absolute time: the kernel sleep covers all but the last
    // stretch, which is spun so that the delay is exact to a microsecond or so.
    void sleepUntilNs (std::int64_t deadline)
    {
        constexpr std::int64_t spinNs = 60000;
        const auto sleepTo = deadline - spinNs;

        if (sleepTo > nowNs())
        {
            timespec ts { time_t (sleepTo / 1000000000), long (sleepTo % 1000000000) };
            while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
        }

        while (nowNs() < deadline) {}
    }

    bool writeWholeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        const auto temp = path + ".tmp";
        {
            std::ofstream out (temp, std::ios::binary | std::ios::trunc);
            if (! out.write ((const char*) bytes.data(), (std::streamsize) bytes.size()))
                return false;
            out.flush();
            if (! out)
                return false;
        }
        return std::rename (temp.c_str(), path.c_str()) == 0;
    }
}

struct VirtualDevice::Impl
{
    explicit Impl (VirtualDeviceOptions o)
        : options (std::move (o)), model (options.busyPolls, options.errorForCommand), random (std::random_device{}()),
          replyDelayUs (options.replyDelayUs)
    {
        model.setFaults (options.faults);
        model.setScript (options.script);
        loadMemory();
    }

    void loadMemory();
    void writeIdentity();
    bool saveTarget (int target, std::string* error) const;
    bool saveAll (std::string* error) const;

    bool plugIn (std::string* error);
    void unplug();
    void serve();
    void closeEverything();
    void dropSocketAndHosts();
    void acceptHost();
    bool serveHost (int fd);   // false when the device unplugged itself
    void logReport (const char* direction, const Report& report);

    VirtualDeviceOptions options;
    mutable std::mutex lock;          // guards model, received, counters, log
    DeviceModel model;
    std::vector<Report> received;
    std::uint64_t answered = 0;
    std::string loadError;
    std::mt19937 random;
    FILE* log = nullptr;
    std::atomic<int> replyDelayUs { 0 };

    std::thread thread;
    std::atomic<bool> plugged { false };
    int listenFd = -1;
    int wakeFd = -1;
    std::vector<int> hosts;
    std::string path;
    mutable std::mutex pathLock;
};

void VirtualDevice::Impl::loadMemory()
{
    bool identityLoaded = false;

    if (! options.flashDir.empty())
    {
        for (int target = DeviceModel::firstTarget; target <= DeviceModel::lastTarget; ++target)
        {
            const auto name = targetFileName (options.flashDir, target);
            std::ifstream in (name, std::ios::binary);
            if (! in)
                continue;

            std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            if ((int) bytes.size() != virtualTargetSize (target))
            {
                // Never overwrite a file we did not understand.
                loadError = name + " is " + std::to_string (bytes.size()) + " bytes, expected "
                          + std::to_string (virtualTargetSize (target));
                continue;
            }
            *model.memory (target) = std::move (bytes);
            identityLoaded = identityLoaded || target == DeviceModel::lastTarget;
        }
    }

    // Version and date code live in target 247; new memory there gets them.
    if (! identityLoaded)
        writeIdentity();
}

void VirtualDevice::Impl::writeIdentity()
{
    auto& info = *model.memory (DeviceModel::lastTarget);

    for (size_t i = 0; i < options.version.size() && i < 4; ++i)
        info[i] = (std::uint8_t) options.version[i];

    info[0xFFFC] = (std::uint8_t) (options.dateCode >> 24);
    info[0xFFFD] = (std::uint8_t) (options.dateCode >> 16);
    info[0xFFFE] = (std::uint8_t) (options.dateCode >> 8);
    info[0xFFFF] = (std::uint8_t) options.dateCode;
}

bool VirtualDevice::Impl::saveTarget (int target, std::string* error) const
{
    if (! writeWholeFile (targetFileName (options.flashDir, target), *model.memory (target)))
    {
        if (error != nullptr)
            *error = "cannot write " + targetFileName (options.flashDir, target);
        return false;
    }
    return true;
}

bool VirtualDevice::Impl::saveAll (std::string* error) const
{
    if (options.flashDir.empty() || ! loadError.empty())
    {
        if (error != nullptr)
            *error = options.flashDir.empty() ? "no flash folder" : loadError;
        return false;
    }

    ::mkdir (options.flashDir.c_str(), 0755);

    for (int target = DeviceModel::firstTarget; target <= DeviceModel::lastTarget; ++target)
        if (! saveTarget (target, error))
            return false;
    return true;
}

bool VirtualDevice::Impl::plugIn (std::string* error)
{
    const auto fail = [&] (const std::string& why)
    {
        if (error != nullptr)
            *error = why;
        closeEverything();
        return false;
    };

    if (plugged.load())
        return true;

    if (thread.joinable())
    {
        thread.join();   // the device unplugged itself earlier
        closeEverything();
    }

    if (! loadError.empty())
        return fail (loadError);

    if (! options.logFile.empty() && log == nullptr)
    {
        log = std::fopen (options.logFile.c_str(), "a");
        if (log == nullptr)
            return fail ("cannot open the log file " + options.logFile);
    }

    char folder[256];
    char why[512];
    if (! kvlRuntimeFolder (folder, sizeof folder, why, sizeof why))
        return fail (why);

    // Sortable names: the library takes devices present at its start in the
    // order of their sockets' times, and by name when the times are equal.
    char id[64];
    std::snprintf (id, sizeof id, "%08d-%06d", (int) getpid(), plugCounter++);
    const std::string temp = std::string (folder) + "/.plugging-" + id;
    const std::string final = std::string (folder) + "/kvl330-" + std::string (id) + ".sock";

    listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (listenFd < 0 || wakeFd < 0)
        return fail (std::string ("cannot create the device socket: ") + std::strerror (errno));

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (final.size() >= sizeof address.sun_path)
        return fail ("socket path too long: " + final);
    std::snprintf (address.sun_path, sizeof address.sun_path, "%s", temp.c_str());
    ::unlink (temp.c_str());

    // Bound and listening under a hidden name first, then renamed, so that a
    // host that sees the name appear can connect at once.
    if (::bind (listenFd, (const sockaddr*) &address, sizeof address) != 0
         || ::listen (listenFd, 16) != 0
         || std::rename (temp.c_str(), final.c_str()) != 0)
    {
        const std::string reason = std::strerror (errno);
        ::unlink (temp.c_str());
        return fail ("cannot plug in at " + final + ": " + reason);
    }

    {
        std::lock_guard<std::mutex> sl (pathLock);
        path = final;
    }
    plugged = true;
    thread = std::thread ([this] { serve(); });
    return true;
}

void VirtualDevice::Impl::unplug()
{
    if (thread.joinable())
    {
        if (wakeFd >= 0)
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof one);
        }
        thread.join();
    }
    closeEverything();
}

void VirtualDevice::Impl::closeEverything()
{
    dropSocketAndHosts();

    if (wakeFd >= 0)
        ::close (wakeFd);
    wakeFd = -1;
}

// Unplugging: the socket goes away and every host sees its connection close.
void VirtualDevice::Impl::dropSocketAndHosts()
{
    {
        std::lock_guard<std::mutex> sl (pathLock);
        if (! path.empty())
            ::unlink (path.c_str());
        path.clear();
    }

    for (int fd : hosts)
        ::close (fd);
    hosts.clear();

    if (listenFd >= 0)
        ::close (listenFd);
    listenFd = -1;
    plugged = false;
}

void VirtualDevice::Impl::serve()
{
    prctl (PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

    for (;;)
    {
        std::vector<pollfd> fds;
        fds.push_back ({ wakeFd, POLLIN, 0 });
        fds.push_back ({ listenFd, POLLIN, 0 });
        for (int fd : hosts)
            fds.push_back ({ fd, POLLIN, 0 });

        if (::poll (fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }

        if (fds[0].revents != 0)
            break;

        if (fds[1].revents != 0)
            acceptHost();

        bool stillPlugged = true;
        for (size_t i = 2; i < fds.size() && stillPlugged; ++i)
            if (fds[i].revents != 0)
                stillPlugged = serveHost (fds[i].fd);

        if (! stillPlugged)
            break;
    }

    dropSocketAndHosts();
}

void VirtualDevice::Impl::acceptHost()
{
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;

        std::uint8_t hello[kvlHelloSize];
        kvlEncodeHello (hello, options.type, options.firmwareNumber);
        if (::send (fd, hello, sizeof hello, MSG_NOSIGNAL) != (ssize_t) sizeof hello)
        {
            ::close (fd);
            continue;
        }
        hosts.push_back (fd);
    }
}

bool VirtualDevice::Impl::serveHost (int fd)
{
    // A few reports per turn, so that one chatty host cannot starve the others.
    for (int turn = 0; turn < 64; ++turn)
    {
        std::uint8_t buffer[256];
        const auto n = ::recv (fd, buffer, sizeof buffer, MSG_DONTWAIT);

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;

        if (n <= 0)
        {
            ::close (fd);
            hosts.erase (std::find (hosts.begin(), hosts.end(), fd));
            return true;
        }

        if (n != reportSize)
            continue;   // not a report; a real device would not see it either

        const auto receivedAt = nowNs();
        Report request;
        std::copy_n (buffer, reportSize, request.begin());

        std::optional<Report> answer;
        DeviceModel::Response response;
        std::uint64_t count = 0;
        bool written = false;
        int writtenTarget = 0;
        {
            std::lock_guard<std::mutex> sl (lock);
            received.push_back (request);
            count = received.size();
            logReport ("in ", request);

            if (options.noReplyAt > 0 && count == (std::uint64_t) options.noReplyAt)
            {
                answer.reset();
            }
            else if (options.garbage)
            {
                Report noise;
                for (auto& b : noise)
                    b = (std::uint8_t) random();
                answer = noise;
            }
            else
            {
                const auto before = model.blocksWritten();
                response = model.respond (request);
                answer = response.report;
                written = model.blocksWritten() != before;
                writtenTarget = model.lastWrittenTarget();
            }

            if (answer && options.wrongEchoAt > 0 && count == (std::uint64_t) options.wrongEchoAt)
                (*answer)[0] = (std::uint8_t) ((*answer)[0] ^ 0x5A);
        }

        if (written && ! options.flashDir.empty())
        {
            std::lock_guard<std::mutex> sl (lock);
            ::mkdir (options.flashDir.c_str(), 0755);
            saveTarget (writtenTarget, nullptr);
        }

        if (answer)
        {
            const auto delayNs = std::int64_t (replyDelayUs.load()) * 1000 + std::int64_t (response.delayMs) * 1000000;
            if (delayNs > 0)
                sleepUntilNs (receivedAt + delayNs);

            // A host that stops reading loses replies rather than stalling the device.
            for (int copy = 0; copy < response.copies; ++copy)
            {
                if (::send (fd, answer->data(), response.length, MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t) response.length)
                {
                    std::lock_guard<std::mutex> sl (lock);
                    ++answered;
                    logReport ("out", *answer);
                }
            }
        }

        if (response.unplug || (options.unplugAfter > 0 && count >= (std::uint64_t) options.unplugAfter))
            return false;
    }
    return true;
}

void VirtualDevice::Impl::logReport (const char* direction, const Report& report)
{
    if (log == nullptr)
        return;

    std::fprintf (log, "%s", direction);
    for (auto b : report)
        std::fprintf (log, " %02X", b);
    std::fprintf (log, "\n");
    std::fflush (log);
}

//==============================================================================
VirtualDevice::VirtualDevice (VirtualDeviceOptions options)
    : impl (std::make_unique<Impl> (std::move (options)))
{
}

VirtualDevice::~VirtualDevice()
{
    unplug();
    if (! impl->options.flashDir.empty())
        impl->saveAll (nullptr);
    if (impl->log != nullptr)
        std::fclose (impl->log);
}

bool VirtualDevice::plugIn (std::string* error)   { return impl->plugIn (error); }
void VirtualDevice::unplug()                      { impl->unplug(); }
bool VirtualDevice::isPluggedIn() const           { return impl->plugged.load(); }

std::string VirtualDevice::socketPath() const
{
    std::lock_guard<std::mutex> sl (impl->pathLock);
    return impl->path;
}

std::vector<std::uint8_t> VirtualDevice::memory (int target) const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    auto* mem = impl->model.memory (target);
    return mem != nullptr ? *mem : std::vector<std::uint8_t>();
}

void VirtualDevice::setMemory (int target, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> sl (impl->lock);
    if (auto* mem = impl->model.memory (target))
    {
        auto copy = bytes;
        copy.resize (mem->size(), 0xFF);
        *mem = std::move (copy);
    }
}

bool VirtualDevice::saveMemory (std::string* error) const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->saveAll (error);
}

std::uint64_t VirtualDevice::exchanges() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->answered;
}

std::vector<VirtualDevice::Report> VirtualDevice::receivedReports() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->received;
}

std::uint64_t VirtualDevice::blocksWritten() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->model.blocksWritten();
}

bool VirtualDevice::repliesForged() const
{
    std::lock_guard<std::mutex> sl (impl->lock);
    return impl->model.wasForged();
}

void VirtualDevice::setReplyDelayUs (int microseconds)   { impl->replyDelayUs = std::max (0, microseconds); }

const VirtualDeviceOptions& VirtualDevice::getOptions() const noexcept   { return impl->options; }
