// The device side of a USB HID gadget: each output report the host sends
// arrives as one read of /dev/hidgN, each reply goes back as one write,
// which the host receives as an input report. Plugging in and unplugging bind
// and unbind the gadget, so the host's kernel sees a USB device arrive and go.
#include "GadgetTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;

    std::string readLine (const fs::path& file)
    {
        std::ifstream in (file);
        std::string line;
        std::getline (in, line);
        return line;
    }

    bool writeText (const fs::path& file, const std::string& text, std::string& error)
    {
        // One write(2): configfs takes an attribute in one piece.
        const int fd = ::open (file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
        {
            error = "cannot open " + file.string() + ": " + std::strerror (errno);
            return false;
        }
        const std::string line = text + "\n";
        const bool ok = ::write (fd, line.data(), line.size()) == (ssize_t) line.size();
        if (! ok)
            error = "cannot write " + file.string() + ": " + std::strerror (errno);
        ::close (fd);
        return ok;
    }

    class GadgetTransport final : public DeviceTransport
    {
    public:
        GadgetTransport (std::string folder, std::string controller, AnswerFunction a, SentFunction s)
            : gadget (std::move (folder)), udc (std::move (controller)), answer (std::move (a)), sent (std::move (s)) {}
        ~GadgetTransport() override   { unplug(); }

        bool plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error) override;
        void unplug() override;
        bool isPluggedIn() const override   { return plugged.load(); }

        std::string address() const override
        {
            std::lock_guard<std::mutex> sl (pathLock);
            return plugged.load() ? devicePath : std::string();
        }

    private:
        bool findDeviceNode (std::string& error);
        bool openDeviceNode (std::string& error);
        void serve();
        bool serveReport();          // false when the device unplugs itself
        bool sendReply (const std::uint8_t* data, std::size_t length);
        void pullOut();

        fs::path gadget;
        std::string udc;
        AnswerFunction answer;
        SentFunction sent;

        std::thread thread;
        std::atomic<bool> plugged { false };
        bool bound = false;          // this transport bound the gadget, so it unbinds it
        int deviceFd = -1;
        int wakeFd = -1;
        std::string devicePath;
        mutable std::mutex pathLock;
    };

    // The hid function's character device, found through its major:minor.
    bool GadgetTransport::findDeviceNode (std::string& error)
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator (gadget / "functions", ec))
        {
            if (entry.path().filename().string().rfind ("hid.", 0) != 0)
                continue;
            const auto number = readLine (entry.path() / "dev");
            const auto uevent = fs::path ("/sys/dev/char") / number / "uevent";
            std::ifstream in (uevent);
            for (std::string line; std::getline (in, line);)
                if (line.rfind ("DEVNAME=", 0) == 0)
                {
                    std::lock_guard<std::mutex> sl (pathLock);
                    devicePath = "/dev/" + line.substr (8);
                    return true;
                }
        }
        error = "no bound hid function with a device node in " + gadget.string();
        return false;
    }

    bool GadgetTransport::openDeviceNode (std::string& error)
    {
        // The node appears once the gadget is bound; devtmpfs makes it a moment later.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (;;)
        {
            std::string why;
            if (findDeviceNode (why))
            {
                deviceFd = ::open (devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (deviceFd >= 0)
                    return true;
                why = "cannot open " + devicePath + ": " + std::strerror (errno);
            }
            if (std::chrono::steady_clock::now() > until)
            {
                error = why;
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    bool GadgetTransport::plugIn (std::int32_t, std::int32_t firmwareNumber, std::string& error)
    {
        if (plugged.load())
            return true;
        if (thread.joinable())
            thread.join();   // the device unplugged itself earlier

        if (! fs::is_directory (gadget / "functions"))
        {
            error = gadget.string() + " is not a USB gadget folder (scripts/usb-gadget create makes one)";
            return false;
        }

        std::string controller = udc;
        if (controller.empty())
        {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator ("/sys/class/udc", ec))
                controller = std::max (controller, entry.path().filename().string());
        }
        if (controller.empty())
        {
            error = "no USB device controller (is dummy_hcd loaded?)";
            return false;
        }

        // The device's release number is what a host reads as its firmware
        // number; it can change only while the gadget is unbound.
        if (readLine (gadget / "UDC").empty())
        {
            char bcd[16];
            std::snprintf (bcd, sizeof bcd, "0x%04x", (unsigned) firmwareNumber & 0xffffu);
            if (! writeText (gadget / "bcdDevice", bcd, error) || ! writeText (gadget / "UDC", controller, error))
                return false;
            bound = true;
        }

        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0 || ! openDeviceNode (error))
        {
            if (error.empty())
                error = std::string ("cannot make an eventfd: ") + std::strerror (errno);
            pullOut();
            return false;
        }

        plugged = true;
        thread = std::thread ([this] { serve(); });
        ::pthread_setname_np (thread.native_handle(), "kvl-device");
        return true;
    }

    void GadgetTransport::unplug()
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
        pullOut();
    }

    // The device node is closed before the gadget is unbound, so that the
    // function's teardown finds no reader.
    void GadgetTransport::pullOut()
    {
        if (deviceFd >= 0)
            ::close (deviceFd);
        deviceFd = -1;
        if (wakeFd >= 0)
            ::close (wakeFd);
        wakeFd = -1;

        if (bound)
        {
            std::string ignored;
            writeText (gadget / "UDC", "", ignored);
            bound = false;
        }
        plugged = false;
    }

    void GadgetTransport::serve()
    {
        prctl (PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

        for (;;)
        {
            pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { deviceFd, POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents != 0)
                return;   // unplug() pulls the device out after the join
            if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                break;
            if ((fds[1].revents & POLLIN) != 0 && ! serveReport())
                break;
        }

        // The device unplugged itself, or its node failed.
        if (deviceFd >= 0)
            ::close (deviceFd);
        deviceFd = -1;
        std::string ignored;
        if (bound)
            writeText (gadget / "UDC", "", ignored);
        bound = false;
        plugged = false;
    }

    bool GadgetTransport::serveReport()
    {
        std::uint8_t buffer[256];
        const auto n = ::read (deviceFd, buffer, sizeof buffer);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return true;

        const auto result = answer (buffer, (std::size_t) n);
        const auto length = std::min (result.length, result.reply ? result.reply->size() : 0);
        for (int copy = 0; result.reply && copy < result.copies; ++copy)
            if (sendReply (result.reply->data(), length))
                sent (*result.reply);

        if (result.unplugAfterReply)
        {
            // Let the last reply reach the host before the cable goes.
            pollfd out { deviceFd, POLLOUT, 0 };
            ::poll (&out, 1, 200);
            return false;
        }
        return true;
    }

    // The function takes one input report at a time: a reply waits until the
    // host has fetched the one before. A host that stops reading loses
    // replies rather than stalling the device.
    bool GadgetTransport::sendReply (const std::uint8_t* data, std::size_t length)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        for (;;)
        {
            const auto n = ::write (deviceFd, data, length);
            if (n == (ssize_t) length)
                return true;
            if (n >= 0 || (errno != EAGAIN && errno != EINTR))
                return false;

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fds[2] = { { deviceFd, POLLOUT, 0 }, { wakeFd, POLLIN, 0 } };
            if (::poll (fds, 2, (int) left.count()) > 0 && fds[1].revents != 0)
                return false;
        }
    }
}

std::unique_ptr<DeviceTransport> makeGadgetTransport (std::string gadgetFolder, std::string udc,
                                                      DeviceTransport::AnswerFunction answer,
                                                      DeviceTransport::SentFunction sent)
{
    return std::make_unique<GadgetTransport> (std::move (gadgetFolder), std::move (udc), std::move (answer), std::move (sent));
}
