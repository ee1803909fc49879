// Our kvl330hid.dll started again in one process (HID_Stop, then HID_Start):
// every session announces a device plugged in during it and hands out the
// replies of the device it found at its start, as the first session did.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "VirtualDevice.h"

#include <memory>
#include <string>

using namespace windevicetest;

namespace
{
    std::unique_ptr<VirtualDevice> plugIn()
    {
        VirtualDeviceOptions options;
        options.type = 402;
        auto device = std::make_unique<VirtualDevice> (options);
        std::string error;
        EXPECT_TRUE (device->plugIn (&error)) << error;
        return device;
    }

    // A state query and its reply, announced to the window and handed out.
    ::testing::AssertionResult roundTrip (HiddenWindow& window, int number, std::uint8_t target)
    {
        const int before = window.count (inputMessage);
        if (HID_Write (number, makeReport (target, 0).data(), 64) == 0)
            return ::testing::AssertionFailure() << "HID_Write failed";
        if (! pumpUntil ([&] { return window.count (inputMessage) > before; }))
            return ::testing::AssertionFailure() << "no input message for the reply";
        std::uint8_t reply[64] {};
        std::int32_t length = 64;
        HID_Input (number, reply, &length);
        if (length != 64 || reply[0] != target)
            return ::testing::AssertionFailure() << "the reply was not handed out (length " << length << ")";
        return ::testing::AssertionSuccess();
    }
}

TEST (LibraryReopened, EverySessionAnnouncesArrivalsAndHandsOutReplies)
{
    ScopedDeviceScope scope;
    auto present = plugIn();

    for (int session = 0; session < 3; ++session)
    {
        SCOPED_TRACE ("session " + std::to_string (session + 1));
        HiddenWindow window;
        LibrarySession library (window.handle());
        ASSERT_TRUE (library.started());

        auto numbers = deviceNumbers();
        ASSERT_EQ (numbers.size(), 1u);
        EXPECT_TRUE (roundTrip (window, numbers[0], 0xF0));

        auto arriving = plugIn();
        ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
        numbers = deviceNumbers();
        ASSERT_EQ (numbers.size(), 2u);
        EXPECT_TRUE (roundTrip (window, numbers[1], 0xF7));
        EXPECT_TRUE (roundTrip (window, numbers[0], 0xF3));

        arriving->unplug();
        EXPECT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }));
    }
}
