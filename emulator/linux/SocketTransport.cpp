// The virtual device's Linux transport: a listening SOCK_SEQPACKET socket in
// the device library's runtime folder. Every host connection is greeted with
// the hello packet; reports travel as one packet each. Unplugging removes the
// socket and closes every host connection.
#include "DeviceTransport.h"
#include "HidTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    std::atomic<int> plugCounter { 0 };

    class SocketTransport final : public DeviceTransport
    {
    public:
        SocketTransport (AnswerFunction a, SentFunction s)  : answer (std::move (a)), sent (std::move (s)) {}
        ~SocketTransport() override   { unplug(); }

        bool plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error) override;
        void unplug() override;
        bool isPluggedIn() const override   { return plugged.load(); }

        std::string address() const override
        {
            std::lock_guard<std::mutex> sl (pathLock);
            return path;
        }

    private:
        void serve();
        void closeEverything();
        void dropSocketAndHosts();
        void acceptHost();
        bool serveHost (int fd);   // false when the device unplugged itself

        AnswerFunction answer;
        SentFunction sent;
        std::int32_t type = 0, firmware = 0;

        std::thread thread;
        std::atomic<bool> plugged { false };
        int listenFd = -1;
        int wakeFd = -1;
        std::vector<int> hosts;
        std::string path;
        mutable std::mutex pathLock;
    };

    bool SocketTransport::plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error)
    {
        const auto fail = [&] (const std::string& why)
        {
            error = why;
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

        type = deviceType;
        firmware = firmwareNumber;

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
        // Named, so that measurements can tell the device's thread from its host's.
        ::pthread_setname_np (thread.native_handle(), "kvl-device");
        return true;
    }

    void SocketTransport::unplug()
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

    void SocketTransport::closeEverything()
    {
        dropSocketAndHosts();

        if (wakeFd >= 0)
            ::close (wakeFd);
        wakeFd = -1;
    }

    // Unplugging: the socket goes away and every host sees its connection close.
    void SocketTransport::dropSocketAndHosts()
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

    void SocketTransport::serve()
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

    void SocketTransport::acceptHost()
    {
        for (;;)
        {
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;

            // The short hello unless a write cost is asked for, as older hosts know it.
            std::uint8_t hello[kvlHelloWithWriteCostSize];
            const auto cost = announcedWriteCostUs();
            const std::size_t helloSize = cost > 0 ? kvlHelloWithWriteCostSize : kvlHelloSize;
            kvlEncodeHelloWithWriteCost (hello, type, firmware, cost);
            if (::send (fd, hello, helloSize, MSG_NOSIGNAL) != (ssize_t) helloSize)
            {
                ::close (fd);
                continue;
            }
            hosts.push_back (fd);
        }
    }

    bool SocketTransport::serveHost (int fd)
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

            const auto result = answer (buffer, (size_t) n);

            // A host that stops reading loses replies rather than stalling the device.
            // A host that stops reading loses replies rather than stalling the device.
            const auto length = std::min (result.length, result.reply ? result.reply->size() : 0);
            for (int copy = 0; result.reply && copy < result.copies; ++copy)
                if (::send (fd, result.reply->data(), length, MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t) length)
                    sent (*result.reply);

            if (result.unplugAfterReply)
                return false;
        }
        return true;
    }
}

std::unique_ptr<DeviceTransport> makeDeviceTransport (DeviceTransport::AnswerFunction answer,
                                                      DeviceTransport::SentFunction sent)
{
    return std::make_unique<SocketTransport> (std::move (answer), std::move (sent));
}
