// Reports through our kvl330hid.dll: round trips to a virtual device,
// the oldest queued report first, the caller's capacity, and writes to
// devices that are not there.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "VirtualDevice.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace windevicetest;

namespace
{
    // Every test begins with one virtual device already plugged in and a running session that
    // found it. No arrival message is involved, so the input counts in the tests can be compared
    // with exact numbers.
    class LibraryReports : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp makes gtest skip the test body, so tests can rely on a
            // started session and a valid number.
            std::string error;
            ASSERT_TRUE (device.plugIn (&error)) << error;
            // Must come after the plug-in: a device present at start is listed as soon as the
            // session exists, with no pumping needed.
            session.emplace (window.handle());
            ASSERT_TRUE (session->started());
            const auto numbers = deviceNumbers();
            ASSERT_EQ (numbers.size(), 1u);
            number = numbers[0];
        }

        ScopedDeviceScope scope;
        HiddenWindow window;
        VirtualDevice device;
        // Optional because making a session starts the library, which has to wait for SetUp.
        // Declared after the window and the device, it is destroyed before them, so both outlive
        // the session.
        std::optional<LibrarySession> session;
        int number = 0;
    };
}

TEST_F (LibraryReports, EveryReplyIsAnnouncedAndHandedOutOldestFirst)
{
    // Three queries in a row before reading any reply; byte 0 tells them apart.
    const std::uint8_t targets[] = { 0xF0, 247, 241 };
    for (auto target : targets)
        ASSERT_EQ (HID_Write (number, makeReport (target, 0).data(), 64), 1);

    // Input messages are counted without reading anything, so all three replies are queued before
    // the first is taken.
    ASSERT_TRUE (pumpUntil ([&] { return window.count (inputMessage) == 3; }));
    for (auto& p : window.messages())
        EXPECT_EQ (p.wParam, (WPARAM) number);

    for (auto target : targets)
    {
        std::uint8_t reply[64] {};
        // HID_Input overwrites the length, so the capacity is set again for each call.
        std::int32_t length = 64;
        HID_Input (number, reply, &length);
        ASSERT_EQ (length, 64);
        EXPECT_EQ (reply[0], target);
    }

    std::uint8_t reply[64];
    std::int32_t length = 64;
    // With the queue empty, the call reports its result through the length, which drops from 64 to
    // 0.
    HID_Input (number, reply, &length);
    EXPECT_EQ (length, 0) << "nothing is left";
    EXPECT_EQ (device.receivedReports().size(), 3u);
}

TEST_F (LibraryReports, TheStateQueryIsAnsweredAsTheDeviceAnswersIt)
{
    ASSERT_EQ (HID_Write (number, makeReport (0xF0, 0).data(), 64), 1);
    ASSERT_TRUE (pumpUntil ([&] { return window.count (inputMessage) == 1; }));

    std::uint8_t reply[64] {};
    std::int32_t length = 64;
    HID_Input (number, reply, &length);
    ASSERT_EQ (length, 64);
    EXPECT_EQ (reply[0], 0xF0);
    EXPECT_EQ (reply[1], 0x80);
    ASSERT_EQ (device.receivedReports().size(), 1u);
    // Compares the whole report, not just its first bytes, with what was sent.
    EXPECT_EQ (device.receivedReports()[0], makeReport (0xF0, 0));
}

TEST_F (LibraryReports, ManyRoundTripsKeepTheirOrderAndContent)
{
    constexpr int count = 500;
    std::vector<double> times;

    for (int i = 0; i < count; ++i)
    {
        auto query = makeReport (0xF0, 0);
        // The cast wraps every 256 reports: 255 is followed by 0, and the last one, 499, carries
        // 243. The check after the loop casts the same way and goes by position, so a lost or
        // swapped neighbour shows up.
        query[2] = (std::uint8_t) i;   // ignored by the device, but it must arrive as sent
        const double sent = nowMs();
        ASSERT_EQ (HID_Write (number, query.data(), 64), 1);
        // The window's count keeps growing over the loop, so round i waits for i + 1.
        ASSERT_TRUE (pumpUntil ([&] { return window.count (inputMessage) == i + 1; }));

        std::uint8_t reply[64] {};
        std::int32_t length = 64;
        HID_Input (number, reply, &length);
        times.push_back (nowMs() - sent);
        ASSERT_EQ (length, 64);
        ASSERT_EQ (reply[0], 0xF0);
    }

    const auto received = device.receivedReports();
    ASSERT_EQ (received.size(), (size_t) count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (received[(size_t) i][2], (std::uint8_t) i);

    // Sorted so that percentiles are plain indexes: of 500 times, 250 is the median and 495 the
    // p99. They are printed, not checked, so a slow machine doesn't fail the test here.
    std::sort (times.begin(), times.end());
    std::printf ("round trip through the window: median %.3f ms, p99 %.3f ms\n",
                 times[times.size() / 2], times[times.size() * 99 / 100]);
}

TEST_F (LibraryReports, TheCallersCapacityLimitsTheCopy)
{
    ASSERT_EQ (HID_Write (number, makeReport (0xF0, 0).data(), 64), 1);
    ASSERT_TRUE (pumpUntil ([&] { return window.count (inputMessage) == 1; }));

    std::uint8_t reply[64];
    // A filler that differs from the expected reply bytes, so a write past the capacity would
    // change it.
    std::fill (std::begin (reply), std::end (reply), 0xEE);
    std::int32_t length = 2;
    HID_Input (number, reply, &length);
    EXPECT_EQ (length, 2);
    EXPECT_EQ (reply[0], 0xF0);
    EXPECT_EQ (reply[1], 0x80);
    EXPECT_EQ (reply[2], 0xEE) << "nothing past the capacity is written";
}

TEST_F (LibraryReports, BadCallsAreRefused)
{
    const auto report = makeReport (0xF0, 0);
    EXPECT_EQ (HID_Write (number + 1, report.data(), 64), 0) << "no such device";
    EXPECT_EQ (HID_Write (number, nullptr, 64), 0);
    // One byte more than a report holds.
    EXPECT_EQ (HID_Write (number, report.data(), 65), 0);
    EXPECT_EQ (HID_Write (number, report.data(), 0), 0);

    std::uint8_t reply[64];
    std::int32_t length = 64;
    HID_Input (number + 7, reply, &length);
    EXPECT_EQ (length, 0);
    EXPECT_EQ (HID_Input (number, reply, nullptr), 0);
    EXPECT_EQ (HID_EnumHIDno (nullptr), 0);

    // Gives a wrongly accepted write time to reach the device before its record is checked for
    // being empty.
    pumpFor (100);
    EXPECT_EQ (device.receivedReports().size(), 0u);
}
