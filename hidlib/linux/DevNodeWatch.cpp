// The Linux DeviceChangeWatch (RealHidBackend.h): inotify on /dev, where the
// kernel makes and removes the hidraw nodes and udev then sets their access
// rights. Nothing wakes while no hidraw node changes; an event is followed by
// a short settling wait, so that a node is opened after udev gave access and
// not before.
#include "DevNodeWatch.h"
#include "LibraryLog.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
    constexpr int settleMs = 150;
    constexpr int maxSettleMs = 1000;
    // Without inotify the folder is looked at this often instead.
    constexpr int pollMs = 2000;

    class DevNodeWatch final : public DeviceChangeWatch
    {
    public:
        explicit DevNodeWatch (const std::string& folder)  : nodeFolder (folder)
        {
            wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
            inotifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
            if (inotifyFd >= 0
                 && ::inotify_add_watch (inotifyFd, nodeFolder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0)
            {
                libraryLog ("cannot watch " + nodeFolder + " (" + std::strerror (errno) + "); looking for HID devices every "
                            + std::to_string (pollMs / 1000) + " s instead");
                ::close (inotifyFd);
                inotifyFd = -1;
            }
        }

        ~DevNodeWatch() override
        {
            if (inotifyFd >= 0) ::close (inotifyFd);
            if (wakeFd >= 0) ::close (wakeFd);
        }

        bool valid() const noexcept   { return wakeFd >= 0; }

        bool wait (int timeoutMs) override
        {
            if (inotifyFd < 0)
                timeoutMs = timeoutMs < 0 ? pollMs : std::min (timeoutMs, pollMs);

            for (;;)
            {
                pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { inotifyFd, POLLIN, 0 } };
                const int n = ::poll (fds, inotifyFd >= 0 ? 2 : 1, timeoutMs);
                if (n < 0 && errno == EINTR)
                    continue;
                if (ended)
                    return false;
                if (n <= 0)
                    return true;   // a retry is due

                if ((fds[0].revents & POLLIN) != 0)
                {
                    std::uint64_t value = 0;
                    [[maybe_unused]] auto r = ::read (wakeFd, &value, sizeof value);
                    return ! ended;
                }

                if (drainHidrawEvents())
                {
                    settle();
                    return ! ended;
                }
                // Some other node changed: keep waiting (the timeout restarts, which only delays a retry).
            }
        }

        void interrupt() override
        {
            ended = true;
            poke();
        }

        void poke() override
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof one);
        }

    private:
        // True when one of the events waiting names a hidraw node.
        bool drainHidrawEvents()
        {
            bool hidraw = false;
            alignas (inotify_event) char buffer[4096];

            for (;;)
            {
                const auto n = ::read (inotifyFd, buffer, sizeof buffer);
                if (n <= 0)
                    return hidraw;

                for (ssize_t offset = 0; offset < n;)
                {
                    auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                    if ((event->mask & IN_Q_OVERFLOW) != 0
                         || (event->len > 0 && std::strncmp (event->name, "hidraw", 6) == 0))
                        hidraw = true;
                    offset += (ssize_t) (sizeof (inotify_event) + event->len);
                }
            }
        }

        // Waits while hidraw events keep coming, up to maxSettleMs.
        void settle()
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxSettleMs);
            while (! ended && std::chrono::steady_clock::now() < until)
            {
                pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { inotifyFd, POLLIN, 0 } };
                const int n = ::poll (fds, 2, settleMs);
                if (n == 0 || (fds[0].revents & POLLIN) != 0)
                    return;
                if (n > 0 && ! drainHidrawEvents())
                    continue;
            }
        }

        const std::string nodeFolder;
        int wakeFd = -1, inotifyFd = -1;
        std::atomic<bool> ended { false };
    };
}

std::unique_ptr<DeviceChangeWatch> makeDevNodeWatch (const std::string& folder)
{
    auto watch = std::make_unique<DevNodeWatch> (folder);
    if (! watch->valid())
        return nullptr;
    return watch;
}

std::unique_ptr<DeviceChangeWatch> makeDeviceChangeWatch()
{
    return makeDevNodeWatch ("/dev");
}
