// The device side of a uhid device: the kernel's HID core sees a HID device
// on the USB bus with the KVL-330's report descriptor, made by this process
// through /dev/uhid. Output reports arrive as UHID_OUTPUT events, replies go
// back as UHID_INPUT2. No USB is involved, so it is quicker than a gadget;
// it hands a host's report-ID byte through (a 65-byte hidraw write arrives
// as 65 bytes, byte 0 being 0), which is taken off here as usbhid would.
#include "UhidTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    // Vendor usage page 0xFF00, one 64-byte input and one 64-byte output
    // report, no report ID: the KVL-330's descriptor.
    const std::uint8_t reportDescriptor[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
        0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02,
        0x09, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02,
        0xC0,
    };

    class UhidTransport final : public DeviceTransport
    {
    public:
        UhidTransport (std::uint16_t v, std::uint16_t p, AnswerFunction a, SentFunction s)
            : vendor (v), product (p), answer (std::move (a)), sent (std::move (s)) {}
        ~UhidTransport() override   { unplug(); }

        bool plugIn (std::int32_t deviceType, std::int32_t firmwareNumber, std::string& error) override;
        void unplug() override;
        bool isPluggedIn() const override   { return plugged.load(); }
        std::string address() const override   { return plugged.load() ? "/dev/uhid" : std::string(); }

    private:
        void serve();
        bool serveEvent();   // false when the device unplugs itself or /dev/uhid failed
        bool sendEvent (const uhid_event& event);
        void closeEverything();

        std::uint16_t vendor, product;
        AnswerFunction answer;
        SentFunction sent;
        std::thread thread;
        std::atomic<bool> plugged { false };
        int uhidFd = -1;
        int wakeFd = -1;
    };

    bool UhidTransport::sendEvent (const uhid_event& event)
    {
        return ::write (uhidFd, &event, sizeof event) == (ssize_t) sizeof event;
    }

    bool UhidTransport::plugIn (std::int32_t, std::int32_t firmwareNumber, std::string& error)
    {
        if (plugged.load())
            return true;
        if (thread.joinable())
            thread.join();
        closeEverything();

        uhidFd = ::open ("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (uhidFd < 0 || wakeFd < 0)
        {
            error = std::string ("cannot open /dev/uhid: ") + std::strerror (errno);
            closeEverything();
            return false;
        }

        uhid_event create {};
        create.type = UHID_CREATE2;
        std::snprintf ((char*) create.u.create2.name, sizeof create.u.create2.name, "KVL KVL-330 (virtual, uhid)");
        std::snprintf ((char*) create.u.create2.phys, sizeof create.u.create2.phys, "kvl330-virtual");
        create.u.create2.rd_size = sizeof reportDescriptor;
        create.u.create2.bus = 0x03;   // BUS_USB
        create.u.create2.vendor = vendor;
        create.u.create2.product = product;
        create.u.create2.version = (std::uint32_t) firmwareNumber;
        std::memcpy (create.u.create2.rd_data, reportDescriptor, sizeof reportDescriptor);
        if (! sendEvent (create))
        {
            error = std::string ("cannot create the uhid device: ") + std::strerror (errno);
            closeEverything();
            return false;
        }

        plugged = true;
        thread = std::thread ([this] { serve(); });
        ::pthread_setname_np (thread.native_handle(), "kvl-device");
        return true;
    }

    void UhidTransport::unplug()
    {
        if (thread.joinable())
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write (wakeFd, &one, sizeof one);
            thread.join();
        }
        closeEverything();
    }

    // Closing /dev/uhid destroys the device: the host sees it removed.
    void UhidTransport::closeEverything()
    {
        if (uhidFd >= 0)
            ::close (uhidFd);
        uhidFd = -1;
        if (wakeFd >= 0)
            ::close (wakeFd);
        wakeFd = -1;
        plugged = false;
    }

    void UhidTransport::serve()
    {
        prctl (PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        for (;;)
        {
            pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { uhidFd, POLLIN, 0 } };
            if (::poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents != 0)
                return;   // unplug() closes the device after the join
            if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || ! serveEvent())
                break;
        }
        // Unplugged itself: destroy the device now, the descriptors go in unplug().
        uhid_event destroy {};
        destroy.type = UHID_DESTROY;
        sendEvent (destroy);
        plugged = false;
    }

    bool UhidTransport::serveEvent()
    {
        uhid_event event {};
        const auto n = ::read (uhidFd, &event, sizeof event);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return true;

        if (event.type == UHID_GET_REPORT || event.type == UHID_SET_REPORT)
        {
            // No feature reports: refused at once rather than left to time out.
            uhid_event reply {};
            const bool get = event.type == UHID_GET_REPORT;
            reply.type = get ? UHID_GET_REPORT_REPLY : UHID_SET_REPORT_REPLY;
            if (get)
            {
                reply.u.get_report_reply.id = event.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
            }
            else
            {
                reply.u.set_report_reply.id = event.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
            }
            return sendEvent (reply);
        }
        if (event.type != UHID_OUTPUT || event.u.output.rtype != UHID_OUTPUT_REPORT)
            return true;

        const std::uint8_t* data = event.u.output.data;
        std::size_t size = std::min<std::size_t> (event.u.output.size, sizeof event.u.output.data);
        if (size == KVL330HID_REPORT_SIZE + 1 && data[0] == 0)
        {
            ++data;   // the report-ID byte of a device without report IDs
            --size;
        }

        const auto result = answer (data, size);
        const auto length = std::min (result.length, result.reply ? result.reply->size() : 0);
        for (int copy = 0; result.reply && copy < result.copies; ++copy)
        {
            uhid_event input {};
            input.type = UHID_INPUT2;
            input.u.input2.size = (std::uint16_t) length;
            std::memcpy (input.u.input2.data, result.reply->data(), length);
            if (sendEvent (input))
                sent (*result.reply);
        }
        return ! result.unplugAfterReply;
    }
}

std::unique_ptr<DeviceTransport> makeUhidTransport (std::uint16_t vendor, std::uint16_t product,
                                                    DeviceTransport::AnswerFunction answer,
                                                    DeviceTransport::SentFunction sent)
{
    return std::make_unique<UhidTransport> (vendor, product, std::move (answer), std::move (sent));
}
