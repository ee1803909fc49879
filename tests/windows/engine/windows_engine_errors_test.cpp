// How updates end on Windows when the device or the package lets them down:
// our kvl330hid.dll and a virtual device on its named pipe, the updater's
// own component, a real message loop.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "update/ReportProtocol.h"

using engine_harness::UpdateRun;

TEST (WindowsEngineErrors, DeviceGoneMidTransferCancelsWithinSeconds)
{
    VirtualDeviceOptions options;
    options.replyDelayUs = 2000;
    UpdateRun run (options);
    ASSERT_TRUE (run.connected());
    run.addMainImage ("1.05", 0x20250601);
    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    run.pressAdvance();

    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.status() == statusBlockData; }, 20000));
    const auto unplugged = juce::Time::getMillisecondCounter();
    run.device->unplug();

    ASSERT_TRUE (run.waitForWorker (10000));
    EXPECT_EQ (run.status(), errCancelled);
    EXPECT_LT (juce::Time::getMillisecondCounter() - unplugged, 5000u);
    EXPECT_FALSE (run.connected());
}

TEST (WindowsEngineErrors, NoDeviceIsNotConnected)
{
    UpdateRun run ({}, false);
    run.addMainImage ("1.05", 0x20250601);
    run.pressAdvance();
    EXPECT_EQ (run.status(), errNotConnected);
}

TEST (WindowsEngineErrors, ABadChecksumIsAFileErrorAndNothingIsSent)
{
    UpdateRun run;
    ASSERT_TRUE (run.connected());
    auto image = run.addMainImage ("1.05", 0x20250601);
    image[0x1000] ^= 0x5A;
    package::writeImage (run.file ("KVL330v105.bin"), image);

    run.pressAdvance();
    EXPECT_EQ (run.status(), errFileCrc);
    engine_harness::pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (run.reports().empty());
    EXPECT_FALSE (run.engine().isWorking());
}
