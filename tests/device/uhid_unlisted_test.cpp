// With nothing in the identity list, the library opens no real HID device,
// even one with the test identity that hidraw offers: a uhid device (the
// kernel's HID stack, fed from user space) is made, and the library started
// beside it must neither list it nor hold its node open. Needs root and
// /dev/uhid (the qemu stage's guest has both); elsewhere it is skipped.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "kvl330hid.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

namespace
{
    // Vendor page 0xFF00, one 64-byte input and one 64-byte output report, no report ID.
    const unsigned char descriptor[] = {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
        0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0,
    };

    class UhidDevice
    {
    public:
        UhidDevice()
        {
            fd = ::open ("/dev/uhid", O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return;
            uhid_event event {};
            event.type = UHID_CREATE2;
            std::strcpy (reinterpret_cast<char*> (event.u.create2.name), "KVL-330 test identity");
            event.u.create2.rd_size = sizeof descriptor;
            event.u.create2.bus = BUS_USB;
            event.u.create2.vendor = 0x1209;
            event.u.create2.product = 0x0001;
            std::memcpy (event.u.create2.rd_data, descriptor, sizeof descriptor);
            created = ::write (fd, &event, sizeof event) == (ssize_t) sizeof event;
        }

        ~UhidDevice()
        {
            if (fd < 0)
                return;
            uhid_event event {};
            event.type = UHID_DESTROY;
            [[maybe_unused]] auto r = ::write (fd, &event, sizeof event);
            ::close (fd);
        }

        bool ok() const noexcept   { return created; }

    private:
        int fd = -1;
        bool created = false;
    };

    // The hidraw node the kernel made for the test identity, if any.
    std::optional<std::string> testIdentityNode()
    {
        std::error_code error;
        for (auto& entry : std::filesystem::directory_iterator ("/sys/class/hidraw", error))
        {
            std::ifstream uevent (entry.path() / "device/uevent");
            std::string line;
            while (std::getline (uevent, line))
                if (line == "HID_ID=0003:00001209:00000001")
                    return "/dev/" + entry.path().filename().string();
        }
        return std::nullopt;
    }

    bool processHasOpen (const std::string& node)
    {
        std::error_code error;
        for (auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
            if (std::filesystem::read_symlink (entry.path(), error) == node)
                return true;
        return false;
    }
}

TEST (UnlistedRealDevice, IsNeitherListedNorOpened)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "making a uhid device needs root";
    if (::access ("/dev/uhid", W_OK) != 0)
        GTEST_SKIP() << "no /dev/uhid here (the kernel's uhid module is not loaded); the qemu stage runs this";
    if (std::filesystem::exists ("/etc/kvl330hid/devices"))
        GTEST_SKIP() << "this machine has an identity list; the test is about the empty default";

    UhidDevice uhid;
    ASSERT_TRUE (uhid.ok());
    std::optional<std::string> node;
    for (int i = 0; i < 500 && ! node; ++i)
    {
        node = testIdentityNode();
        if (! node)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ASSERT_TRUE (node) << "the kernel made no hidraw node for the uhid device";
    ASSERT_TRUE (std::filesystem::exists (*node)) << *node;

    devicetest::ScopedRuntimeFolder folder;
    HID_Initialize (nullptr);
    ASSERT_NE (HID_Start(), 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    std::int32_t numbers[KVL330HID_MAX_DEVICES];
    EXPECT_EQ (HID_EnumHIDno (numbers), 0);
    EXPECT_FALSE (processHasOpen (*node)) << *node << " is open in the library's process";
    HID_Stop();
    HID_Finalize();
}
