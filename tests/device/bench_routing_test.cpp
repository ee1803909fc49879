// One HID connection serving a bench of several devices, with the real device
// library and virtual devices in this process: each claimed device's replies
// and its removal reach only the controller that owns it, the watcher hears
// every arrival and removal, a device cannot be claimed twice, a device
// of another type is not offered, and each unit's firmware number is its own.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"
#include "device/HidCtrl.h"
#include "update/ReportProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace devicetest;

namespace
{
    struct RecordingWatcher : DeviceWatcher
    {
        void deviceArrived() override               { ++arrivals; }
        void deviceRemoved (int number) override    { removed.push_back (number); }
        int arrivals = 0;
        std::vector<int> removed;
    };

    Report stateQuery()
    {
        Report report {};
        protocol::buildStateQuery (report.data());
        return report;
    }
}

TEST (BenchRouting, EachDevicesRepliesAndRemovalReachOnlyItsOwner)
{
    ScopedRuntimeFolder folder;
    RecordingWatcher watcher;
    DeviceBench bench;
    ASSERT_TRUE (bench.start (watcher));

    VirtualDevice first, second;
    VirtualDeviceOptions otherType;
    otherType.type = 7;
    VirtualDevice stranger (otherType);
    ASSERT_TRUE (first.plugIn() && second.plugIn() && stranger.plugIn());

    ASSERT_TRUE (pumpUntil ([&] { return watcher.arrivals >= 1 && bench.findAllDevices().size() == 2; }))
        << "the bench lists " << bench.findAllDevices().size() << " devices";
    const auto numbers = bench.findAllDevices();

    RecordingHandler handlerA, handlerB, handlerX;
    HidCtrl unitA, unitB, intruder;
    ASSERT_TRUE (unitA.openUnit (&handlerA, bench, numbers[0]));
    ASSERT_TRUE (unitB.openUnit (&handlerB, bench, numbers[1]));
    EXPECT_FALSE (intruder.openUnit (&handlerX, bench, numbers[0])) << "one device claimed by two owners";

    // Each query's reply reaches its own controller only.
    const auto query = stateQuery();
    ASSERT_TRUE (unitA.write (query.data()));
    ASSERT_TRUE (pumpUntil ([&] { return handlerA.inputs == 1; }));
    ASSERT_TRUE (unitB.write (query.data()));
    ASSERT_TRUE (pumpUntil ([&] { return handlerB.inputs == 1; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handlerA.inputs, 1);
    EXPECT_EQ (handlerX.inputs, 0);
    EXPECT_EQ (unitA.getReportBuffer()[0], query[0]);
    EXPECT_EQ (first.receivedReports().size() + second.receivedReports().size(), 2u);
    EXPECT_TRUE (stranger.receivedReports().empty());

    // Which virtual device is B's: the one that unit B's query reached.
    ASSERT_TRUE (unitB.write (query.data()));
    ASSERT_TRUE (pumpUntil ([&] { return handlerB.inputs == 2; }));
    VirtualDevice& deviceOfB = first.receivedReports().size() == 2 ? first : second;

    // B's removal tells B's controller and the watcher; A goes on.
    deviceOfB.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return handlerB.removed == 1; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (handlerA.removed, 0);
    EXPECT_EQ (watcher.removed, std::vector<int> { numbers[1] });
    EXPECT_FALSE (unitB.isConnected());
    EXPECT_FALSE (unitB.write (query.data()));

    ASSERT_TRUE (unitA.write (query.data()));
    ASSERT_TRUE (pumpUntil ([&] { return handlerA.inputs == 2; }));
    EXPECT_EQ (handlerB.inputs, 2);

    // A released device may be claimed again, by the next unit's owner.
    unitA.close();
    RecordingHandler handlerC;
    HidCtrl unitC;
    EXPECT_TRUE (unitC.openUnit (&handlerC, bench, numbers[0]));

    unitC.close();
    unitB.close();
    bench.stop();
}

TEST (BenchRouting, EachUnitsFirmwareNumberIsItsOwn)
{
    // The library answers the firmware question for the first device of the
    // type only: the second unit must not take the first one's number.
    ScopedRuntimeFolder folder;
    RecordingWatcher watcher;
    DeviceBench bench;
    ASSERT_TRUE (bench.start (watcher));

    VirtualDeviceOptions optionsA, optionsB;
    optionsA.firmwareNumber = 0x0301;
    optionsB.firmwareNumber = 0x0405;
    VirtualDevice deviceA (optionsA), deviceB (optionsB);
    ASSERT_TRUE (deviceA.plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return bench.findAllDevices().size() == 1; }));
    ASSERT_TRUE (deviceB.plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return bench.findAllDevices().size() == 2; }));
    ASSERT_TRUE (flushPostedMessages());
    const auto numbers = bench.findAllDevices();

    RecordingHandler handler0, handler1;
    HidCtrl unit0, unit1;
    ASSERT_TRUE (unit0.openUnit (&handler0, bench, numbers[0]));
    ASSERT_TRUE (unit1.openUnit (&handler1, bench, numbers[1]));

    // Which device each unit speaks to: the one its query reached.
    const auto query = stateQuery();
    ASSERT_TRUE (unit0.write (query.data()));
    ASSERT_TRUE (pumpUntil ([&] { return handler0.inputs == 1; }));
    const bool unit0HasA = deviceA.receivedReports().size() == 1;
    VirtualDevice& deviceOf0 = unit0HasA ? deviceA : deviceB;
    const int firmwareOf0 = unit0HasA ? optionsA.firmwareNumber : optionsB.firmwareNumber;
    const int firmwareOf1 = unit0HasA ? optionsB.firmwareNumber : optionsA.firmwareNumber;

    EXPECT_EQ (unit0.getFirmwareVersion(), firmwareOf0);
    EXPECT_NE (unit1.getFirmwareVersion(), firmwareOf0) << "the second unit reports the first one's firmware";
    EXPECT_TRUE (unit1.getFirmwareVersion() == 0 || unit1.getFirmwareVersion() == firmwareOf1);

    // Once the first device has gone, the library's answer is the second's own.
    deviceOf0.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return handler0.removed == 1; }));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (unit1.getFirmwareVersion(), firmwareOf1);
    EXPECT_EQ (unit0.getFirmwareVersion(), 0) << "a removed unit has no firmware number";

    unit0.close();
    unit1.close();
    bench.stop();
}

TEST (BenchRouting, AUnitsWriteWaitsForWritesToItsOwnDeviceOnly)
{
    // Each write to the slow device takes the longest a device may ask
    // (100 ms), as a write on a real bus takes up to a frame; the quick
    // device's write takes no time.
    ScopedRuntimeFolder folder;
    RecordingWatcher watcher;
    DeviceBench bench;
    ASSERT_TRUE (bench.start (watcher));

    VirtualDeviceOptions slowOptions;
    slowOptions.writeCostUs = 100000;
    VirtualDevice slow (slowOptions), quick;
    ASSERT_TRUE (slow.plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return bench.findAllDevices().size() == 1; }));
    const int slowNumber = bench.findAllDevices()[0];
    ASSERT_TRUE (quick.plugIn());
    ASSERT_TRUE (pumpUntil ([&] { return bench.findAllDevices().size() == 2; }));
    const int quickNumber = bench.findAllDevices()[0] == slowNumber ? bench.findAllDevices()[1] : bench.findAllDevices()[0];
    const auto query = stateQuery();

    using Clock = std::chrono::steady_clock;
    const auto slowWriteFrom = [&] (Clock::time_point& started, Clock::time_point& ended, std::atomic<bool>& calling)
    {
        return std::thread ([&]
        {
            started = Clock::now();
            calling = true;
            bench.writeTo (slowNumber, query.data());
            ended = Clock::now();
        });
    };

    // Another device's write goes out while the slow one's is held: it
    // returns before the slow write could have ended.
    {
        Clock::time_point started, ended;
        std::atomic<bool> calling { false };
        auto writer = slowWriteFrom (started, ended, calling);
        while (! calling)
            std::this_thread::yield();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_TRUE (bench.writeTo (quickNumber, query.data()));
        const auto quickReturned = Clock::now();
        writer.join();
        EXPECT_LT (quickReturned, started + std::chrono::milliseconds (100))
            << "the quick device's write waited for the slow device's";
    }

    // Two writes to the one device never overlap: the second ends no sooner
    // than two whole writes after the first began.
    {
        Clock::time_point started, ended, secondStarted, secondEnded;
        std::atomic<bool> calling { false }, secondCalling { false };
        auto first = slowWriteFrom (started, ended, calling);
        while (! calling)
            std::this_thread::yield();
        auto second = slowWriteFrom (secondStarted, secondEnded, secondCalling);
        first.join();
        second.join();
        EXPECT_GE (std::max (ended, secondEnded) - std::min (started, secondStarted), std::chrono::milliseconds (200))
            << "two writes to one device were made at once";
    }

    bench.stop();
}
