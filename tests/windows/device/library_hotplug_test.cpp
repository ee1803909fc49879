// kvl330-virtual.exe as a separate process: what it prints, its arrival, and
// its removal when it ends by itself or is killed in the middle of a transfer.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"

using namespace windevicetest;

namespace
{
    // Each test gets a fixture of its own, so message counts start from zero. Members are
    // destroyed in reverse order, window before scope, and the sessions and processes that tests
    // hold as locals are gone before either.
    class VirtualProgram : public ::testing::Test
    {
    protected:
        ScopedDeviceScope scope;
        HiddenWindow window;
    };

    // The caller passes the input count it took before its write, so a reply that lands before
    // this wait begins still counts. With inputsBefore at 1, the wait ends at the second input
    // message. The reply buffer must have room for 64 bytes.
    bool receiveReply (HiddenWindow& window, int number, int inputsBefore, std::uint8_t* reply)
    {
        if (! pumpUntil ([&] { return window.count (inputMessage) > inputsBefore; }, 3000))
            return false;
        // Goes in as the capacity and comes back as the number of bytes copied; anything but a
        // full report counts as no reply.
        std::int32_t length = 64;
        HID_Input (number, reply, &length);
        return length == 64;
    }
}

TEST_F (VirtualProgram, SaysWhereItPluggedInAndArrives)
{
    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());

    VirtualProcess device ("--type 402 --firmware-number 0x0305");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    ASSERT_EQ (device.pipeName().rfind ("\\\\.\\pipe\\kvl330hid-", 0), 0u) << device.firstLine();
    EXPECT_NE (device.pipeName().find ("-1"), std::string::npos) << "the first free slot is 1";

    // The session was running before the process, so the device is announced by a message, and its
    // number can be read only once that has come.
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
    const int number = (int) window.lastParam (arrivalMessage);
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { number }));
    EXPECT_EQ (HID_GetDeviceType (number), 402);
    std::int32_t version[2] = { 0, 0 };
    HID_GetFirmwareVersion (402, version, 1);
    EXPECT_EQ (version[0], 0x0305);
}

TEST_F (VirtualProgram, KilledInTheMiddleOfATransferItIsRemoved)
{
    VirtualProcess device;
    ASSERT_FALSE (device.pipeName().empty()) << device.firstLine();

    // Started after the device is plugged in, so the device is found at start and posts no arrival
    // message.
    LibrarySession session (window.handle());
    ASSERT_EQ (deviceNumbers().size(), 1u);
    const int number = deviceNumbers()[0];

    // A block under way: start, then data chunks, each answered.
    auto start = makeReport (247, 2);
    // Low byte first: 0x1D in the third of the four bytes gives 0x1D << 16.
    start[2] = 0x00; start[3] = 0x00; start[4] = 0x1D; start[5] = 0x00;   // address 0x1D0000
    start[7] = 0x00; start[8] = 0x10;                                    // length 0x1000
    ASSERT_EQ (HID_Write (number, start.data(), 64), 1);
    std::uint8_t reply[64] {};
    ASSERT_TRUE (receiveReply (window, number, 0, reply));
    EXPECT_EQ (reply[1], 0x80);

    // Ten reports of 64 bytes carry at most 640 bytes of the 4096 announced, so the block is still
    // incomplete at the kill.
    for (int chunk = 0; chunk < 10; ++chunk)
    {
        auto data = makeReport (247, 3);
        const int before = window.count (inputMessage);
        ASSERT_EQ (HID_Write (number, data.data(), 64), 1);
        ASSERT_TRUE (receiveReply (window, number, before, reply));
        EXPECT_EQ (reply[1], 0x80);
    }

    const double killed = nowMs();
    device.kill();
    ASSERT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }, 3000));
    std::printf ("removal seen %.1f ms after the kill\n", nowMs() - killed);
    EXPECT_EQ (window.lastParam (removalMessage), number);
    EXPECT_TRUE (deviceNumbers().empty());
    EXPECT_EQ (HID_Write (number, makeReport (247, 3).data(), 64), 0);

    // Its slot is free: the next device takes it and gets the next number.
    VirtualProcess next;
    EXPECT_EQ (next.pipeName(), device.pipeName());
    // One arrival, not two, since the first device was found at start.
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { number + 1 }));
}

TEST_F (VirtualProgram, UnplugsAfterTheAskedNumberOfReportsAndEndsCleanly)
{
    VirtualProcess device ("--unplug-after 3");
    ASSERT_FALSE (device.pipeName().empty()) << device.firstLine();

    LibrarySession session (window.handle());
    ASSERT_EQ (deviceNumbers().size(), 1u);
    const int number = deviceNumbers()[0];

    // The third report brings the unplug, so no further write may follow.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (HID_Write (number, makeReport (0xF0, 0).data(), 64), 1);

    ASSERT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }));
    // Nothing is pumped after the removal, so the three replies must be announced before it.
    EXPECT_EQ (window.count (inputMessage), 3) << "every report before the unplug was answered";
    EXPECT_EQ (device.waitForExit (5000), 0);
}

TEST_F (VirtualProgram, ABadOptionEndsItWithCodeTwo)
{
    VirtualProcess device ("--no-such-option 1");
    EXPECT_TRUE (device.pipeName().empty());
    EXPECT_EQ (device.waitForExit (5000), 2);
}
