// Our kvl330hid.dll finding virtual devices over named pipes: devices present
// at start, devices that arrive and leave while it runs, every host hearing
// each arrival, and the numbering.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"
#include "PrivatePipe.h"
#include "VirtualDevice.h"

#include <algorithm>
#include <memory>
#include <string>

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

    // Arrival events that hosts hold now, one per process running the library.
    int hostsListening()
    {
        int hosts = 0;
        for (int slot = 1; slot <= kvlpipe::hostSlotCount; ++slot)
            if (HANDLE event = OpenEventW (SYNCHRONIZE, FALSE, kvlpipe::arrivalEventName (slot).c_str()))
            {
                ++hosts;
                CloseHandle (event);
            }
        return hosts;
    }

    // exchange_probe.exe: another process that runs the library, waits for a
    // device and exchanges reports with it; its output goes to ours.
    class ProbeProcess
    {
    public:
        explicit ProbeProcess (int exchanges)
        {
            std::string path = KVL_EXCHANGE_PROBE_EXE;
            if (! path.empty() && path[0] == '/')
                path = "Z:" + path;
            std::replace (path.begin(), path.end(), '/', '\\');
            std::string command = "\"" + path + "\" " + std::to_string (exchanges);
            STARTUPINFOA startup {};
            startup.cb = sizeof startup;
            if (! CreateProcessA (nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
                process = {};
        }

        ~ProbeProcess()
        {
            if (process.hProcess == nullptr)
                return;
            if (WaitForSingleObject (process.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess (process.hProcess, 1);
            WaitForSingleObject (process.hProcess, 5000);
            CloseHandle (process.hProcess);
            CloseHandle (process.hThread);
        }

        bool started() const noexcept   { return process.hProcess != nullptr; }

        /** Exit code once ended within the time, else -1. */
        long waitForExit (int timeoutMs)
        {
            DWORD code = 0;
            if (WaitForSingleObject (process.hProcess, (DWORD) timeoutMs) != WAIT_OBJECT_0
                 || ! GetExitCodeProcess (process.hProcess, &code))
                return -1;
            return (long) code;
        }

    private:
        PROCESS_INFORMATION process {};
    };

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

// Two processes running the library, as the updater beside another program
// using the device: a device plugged while both run reaches both.
TEST_F (LibraryDiscovery, ADevicePluggedWhileTwoProcessesRunTheLibraryReachesBoth)
{
    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());

    ProbeProcess probe (20);
    ASSERT_TRUE (probe.started()) << "CreateProcessA failed with error " << GetLastError();
    // The probe has started its library once it holds an arrival event too.
    ASSERT_TRUE (pumpUntil ([] { return hostsListening() == 2; }, 10000));

    auto device = plugIn (402);
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
    const int number = (int) window.lastParam (arrivalMessage);
    EXPECT_EQ (HID_Write (number, makeReport (0xF0, 0).data(), 64), 1);
    EXPECT_TRUE (pumpUntil ([&] { return window.count (inputMessage) >= 1; }));
    EXPECT_EQ (probe.waitForExit (15000), 0) << "the probe found the device and had its 20 reports answered";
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

namespace
{
    struct OtherHostsCase
    {
        const char* name;
        int otherHosts;   // arrival events claimed before the library starts
    };

    void PrintTo (const OtherHostsCase& hostsCase, std::ostream* out)
    {
        *out << hostsCase.name;
    }

    class OtherHosts : public ::testing::TestWithParam<OtherHostsCase>
    {
    protected:
        ScopedDeviceScope scope;
        HiddenWindow window;
    };
}

// Other hosts, as other processes running the library would, each wait on an
// arrival event of their own. A device sets every one, so none takes the news
// from another; a host left without an event still finds the device by
// sweeping.
TEST_P (OtherHosts, EachHearsADeviceArriveAndSoDoesTheLibrary)
{
    std::vector<HANDLE> others;
    kvlpipe::PrivateSecurity security;
    for (int i = 0; i < GetParam().otherHosts; ++i)
    {
        HANDLE event = kvlpipe::claimArrivalEvent (security);
        ASSERT_NE (event, nullptr) << "host " << i + 1;
        others.push_back (event);
    }
    if (GetParam().otherHosts == kvlpipe::hostSlotCount)
        EXPECT_EQ (kvlpipe::claimArrivalEvent (security), nullptr) << "every host slot is taken";

    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    EXPECT_TRUE (deviceNumbers().empty());

    auto device = plugIn (402);
    const double plugged = nowMs();
    for (size_t i = 0; i < others.size(); ++i)
        EXPECT_EQ (WaitForSingleObject (others[i], 2000), WAIT_OBJECT_0) << "host " << i + 1;
    ASSERT_TRUE (pumpUntil ([&] { return window.count (arrivalMessage) == 1; }));
    std::printf ("arrival seen after %.1f ms\n", nowMs() - plugged);
    EXPECT_EQ (HID_GetDeviceType ((int) window.lastParam (arrivalMessage)), 402);

    for (HANDLE event : others)
        CloseHandle (event);
}

INSTANTIATE_TEST_SUITE_P (Hosts, OtherHosts, ::testing::Values (
    OtherHostsCase { "OneOtherHost",        1 },
    OtherHostsCase { "EveryHostSlotTaken",  kvlpipe::hostSlotCount }),
    [] (const ::testing::TestParamInfo<OtherHostsCase>& info) { return std::string (info.param.name); });
