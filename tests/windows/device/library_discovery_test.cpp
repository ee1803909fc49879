// Our kvl330hid.dll finding virtual devices over named pipes: devices present
// at start, devices that arrive and leave while it runs, and the numbering.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "VirtualDevice.h"

#include <memory>

using namespace windevicetest;

namespace
{
    std::unique_ptr<VirtualDevice> plugIn (int type, int firmwareNumber = 0x0102)
    {
        VirtualDeviceOptions options;
        options.type = type;
        options.firmwareNumber = firmwareNumber;
        auto device = std::make_unique<VirtualDevice> (options);
        std::string error;
        EXPECT_TRUE (device->plugIn (&error)) << error;
        return device;
    }

    class LibraryDiscovery : public ::testing::Test
    {
    protected:
        ScopedDeviceScope scope;
        HiddenWindow window;
    };
}

TEST_F (LibraryDiscovery, TheHiddenWindowIsMade)
{
    ASSERT_NE (window.handle(), nullptr) << "CreateWindowExA failed with error " << GetLastError();
    EXPECT_FALSE (IsWindowVisible (window.handle()));
}

TEST_F (LibraryDiscovery, DevicesPresentAtStartAreNumberedFromOneInPluggingOrder)
{
    auto first = plugIn (402, 0x0207);
    auto second = plugIn (300, 0x0999);

    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());

    // Found before HID_Start returned, without any message.
    const auto numbers = deviceNumbers();
    ASSERT_EQ (numbers.size(), 2u);
    if (session.firstInProcess())
        EXPECT_EQ (numbers[0], 1);
    EXPECT_EQ (numbers[1], numbers[0] + 1);
    EXPECT_EQ (HID_GetDeviceType (numbers[0]), 402);
    EXPECT_EQ (HID_GetDeviceType (numbers[1]), 300);
    EXPECT_EQ (HID_GetDeviceType (numbers[1] + 1), 0);

    std::int32_t version[2] = { 0, 0 };
    HID_GetFirmwareVersion (402, version, 1);
    EXPECT_EQ (version[0], 0x0207);
    EXPECT_EQ (window.count (arrivalMessage), 0);
}

TEST_F (LibraryDiscovery, ADevicePluggedInLaterArrivesAndAnUnpluggedOneIsRemoved)
{
    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    EXPECT_TRUE (deviceNumbers().empty());

    auto device = plugIn (402);
    // The arrival event wakes the library at once, well before its slow sweep.
    const double plugged = nowMs();
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
    std::printf ("arrival seen after %.1f ms\n", nowMs() - plugged);
    const int first = (int) window.lastParam (arrivalMessage);
    if (session.firstInProcess())
        EXPECT_EQ (first, 1);
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { first }));

    auto other = plugIn (402);
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 2; }));
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { first, first + 1 }));

    device->unplug();
    ASSERT_TRUE (pumpUntil ([&] { return window.count (removalMessage) == 1; }));
    EXPECT_EQ (window.lastParam (removalMessage), first);
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { first + 1 }));

    // Plugged in again, it is a new device with a new number.
    ASSERT_TRUE (device->plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 3; }));
    EXPECT_EQ (window.lastParam (arrivalMessage), first + 2);
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { first + 1, first + 2 }));
}

TEST_F (LibraryDiscovery, StopAndStartForgetDevicesButNeverReuseANumber)
{
    auto device = plugIn (402);
    int before = 0;
    {
        LibrarySession session (window.handle());
        ASSERT_EQ (deviceNumbers().size(), 1u);
        before = deviceNumbers()[0];
    }
    EXPECT_TRUE (deviceNumbers().empty());

    LibrarySession again (window.handle());
    EXPECT_EQ (deviceNumbers(), (std::vector<int> { before + 1 }));
}

TEST_F (LibraryDiscovery, NoMessagesAfterTheCallbackIsCleared)
{
    LibrarySession session (window.handle());
    HID_SetCallback (nullptr, 0, 0, 0);

    auto device = plugIn (402);
    ASSERT_TRUE (pumpUntil ([] { return deviceNumbers().size() == 1; }));
    device->unplug();
    ASSERT_TRUE (pumpUntil ([] { return deviceNumbers().empty(); }));
    pumpFor (100);
    EXPECT_TRUE (window.messages().empty());
}
