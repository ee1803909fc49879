// The virtual device's pipe seen by raw hosts: every host is greeted, only
// 64-byte messages are reports, and unplugging breaks every host's pipe.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "HidTransport.h"
#include "PrivatePipe.h"
#include "VirtualDevice.h"

#include <vector>

using namespace windevicetest;

namespace
{
    // A host that opens the device's pipe itself, without the library, so the tests see exactly
    // which messages the device sends. Reads and writes have a time limit, so a silent device
    // fails a test instead of hanging it.
    class RawHost
    {
    public:
        explicit RawHost (const std::string& name)
        {
            // The device makes its next instance once it took the last one; until then the name is busy.
            const std::wstring wide (name.begin(), name.end());
            // Up to 200 tries 10 ms apart, about two seconds. Only a busy pipe is tried again; any
            // other error leaves the host unconnected, which the test checks with connected().
            for (int attempt = 0; attempt < 200 && pipe == INVALID_HANDLE_VALUE; ++attempt)
            {
                pipe = CreateFileW (wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
                if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY)
                    Sleep (10);
                else
                    break;
            }
            // A client's end opens in byte mode, where one read could return parts of several
            // messages. Message mode keeps their borders, which the size checks need.
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (pipe != INVALID_HANDLE_VALUE)
                SetNamedPipeHandleState (pipe, &mode, nullptr, nullptr);
        }

        ~RawHost()
        {
            if (pipe != INVALID_HANDLE_VALUE)
                CloseHandle (pipe);
            kvlpipe::closeHandle (readEvent);
            kvlpipe::closeHandle (writeEvent);
        }

        bool connected() const noexcept   { return pipe != INVALID_HANDLE_VALUE; }

        bool send (const std::vector<std::uint8_t>& message)
        {
            return kvlpipe::writeMessage (pipe, writeEvent, message.data(), (DWORD) message.size(), 1000);
        }

        /** One whole message; empty after a time-out, nothing at all (ok false) on a broken pipe. */
        std::vector<std::uint8_t> receive (bool& ok, DWORD timeoutMs = 3000)
        {
            // A message longer than 256 bytes does not fit, and its read then ends with ok false.
            std::vector<std::uint8_t> buffer (256);
            OVERLAPPED overlapped {};
            overlapped.hEvent = readEvent;
            DWORD n = 0;
            ok = true;
            // ERROR_IO_PENDING only says that the read is under way; any other failure here means
            // the pipe is unusable.
            if (! ReadFile (pipe, buffer.data(), (DWORD) buffer.size(), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
            {
                ok = false;
                return {};
            }
            if (WaitForSingleObject (readEvent, timeoutMs) != WAIT_OBJECT_0)
            {
                CancelIoEx (pipe, &overlapped);
                // Waits until the cancelled read has really ended. Until then Windows may still
                // write to buffer and overlapped, which are locals of this call.
                GetOverlappedResult (pipe, &overlapped, &n, TRUE);
                return {};
            }
            ok = GetOverlappedResult (pipe, &overlapped, &n, FALSE) != FALSE;
            buffer.resize (ok ? n : 0);
            return buffer;
        }

    private:
        HANDLE pipe = INVALID_HANDLE_VALUE;
        HANDLE readEvent = kvlpipe::makeEvent();
        HANDLE writeEvent = kvlpipe::makeEvent();
    };

    std::string slotName (int slot)
    {
        const auto wide = kvlpipe::pipeName (slot);
        return std::string (wide.begin(), wide.end());   // ASCII only
    }

    std::vector<std::uint8_t> bytesOf (const Report& report)
    {
        return std::vector<std::uint8_t> (report.begin(), report.end());
    }
}

TEST (VirtualDevicePipe, GreetsEveryHostAndAnswersOnlyReports)
{
    // Comes before the device, so that the pipe name is taken from the private scope and the scope
    // outlives the device.
    ScopedDeviceScope scope;
    VirtualDeviceOptions options;
    options.firmwareNumber = 0x0305;
    VirtualDevice device (options);
    std::string error;
    ASSERT_TRUE (device.plugIn (&error)) << error;

    // Both hosts connect before either reads, so the second one depends on the device offering a
    // new instance while the first stays open.
    RawHost first (device.socketPath()), second (device.socketPath());
    ASSERT_TRUE (first.connected());
    ASSERT_TRUE (second.connected());

    for (auto* host : { &first, &second })
    {
        bool ok = false;
        const auto hello = host->receive (ok);
        std::int32_t type = 0, firmware = 0;
        ASSERT_TRUE (kvlDecodeHello (hello.data(), hello.size(), &type, &firmware));
        EXPECT_EQ (type, 402);
        EXPECT_EQ (firmware, 0x0305);
    }

    // Messages of other sizes are not reports; the next real one is answered.
    ASSERT_TRUE (first.send (std::vector<std::uint8_t> (300, 0xF0)));
    ASSERT_TRUE (first.send (std::vector<std::uint8_t> (10, 0xF0)));
    ASSERT_TRUE (first.send (bytesOf (makeReport (0xF0, 1))));
    // The hosts ask different questions so that each reply shows whose it is: command 1 is
    // answered with 0x82 and command 0 with 0x80. A reply sent to the wrong host would fail below.
    ASSERT_TRUE (second.send (bytesOf (makeReport (0xF0, 0))));

    bool ok = false;
    const auto info = first.receive (ok);
    ASSERT_EQ (info.size(), 64u);
    EXPECT_EQ (info[0], 0xF0);
    EXPECT_EQ (info[1], 0x82);
    const auto state = second.receive (ok);
    ASSERT_EQ (state.size(), 64u);
    EXPECT_EQ (state[1], 0x80);
    // Four messages were sent, but only the two of 64 bytes count.
    EXPECT_EQ (device.receivedReports().size(), 2u);
    // The device counts a reply once its write has returned, which may be
    // just after the host has read it.
    for (int i = 0; i < 200 && device.exchanges() < 2u; ++i)
        Sleep (10);
    EXPECT_EQ (device.exchanges(), 2u);

    device.unplug();
    EXPECT_TRUE (device.socketPath().empty());
    for (auto* host : { &first, &second })
    {
        host->receive (ok, 2000);
        // A time-out would leave ok true, so a pipe that is merely silent does not pass for a
        // broken one.
        EXPECT_FALSE (ok) << "the pipe breaks when the device unplugs";
    }
}

TEST (VirtualDevicePipe, DevicesTakeTheLowestFreeSlot)
{
    ScopedDeviceScope scope;
    VirtualDevice a, b, c;
    ASSERT_TRUE (a.plugIn());
    ASSERT_TRUE (b.plugIn());
    EXPECT_EQ (a.socketPath(), slotName (1));
    EXPECT_EQ (b.socketPath(), slotName (2));

    // Slot 1 becomes free while b still holds slot 2, so the next device must get 1 and not 3.
    a.unplug();
    ASSERT_TRUE (c.plugIn());
    EXPECT_EQ (c.socketPath(), slotName (1));
}
