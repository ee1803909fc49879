// Closing while the worker waits for a device that does not answer: the close
// path, and the teardown of a component whose quit bypassed it, wake the
// worker at once instead of leaving it in its 10 s reply wait. A close that
// lands just before a report goes out is not lost either.
#include "engine_harness.h"
#include "update/UpdateEngineTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>

using engine_harness::UpdateRun;

namespace
{
// A device that never answers the first report, and a worker waiting for it.
void startWorkerWaitingForReply (UpdateRun& run)
{
    ASSERT_TRUE (run.pluggedIn);
    ASSERT_TRUE (run.connected());
    run.addMainImage ("1.05", 0x20250101);
    run.pressAdvance();
    ASSERT_TRUE (run.engine().isWorking());
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return ! run.reports().empty(); }, 5000));
    juce::Thread::sleep (200);   // the worker is inside its reply wait now
    ASSERT_TRUE (run.engine().isWorking());
}

/** The close path, and how long it took in ms. */
double closeAndTime (UpdateRun& run)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    run.component->closeApplication();
    return juce::Time::getMillisecondCounterHiRes() - started;
}

VirtualDeviceOptions silentDevice()
{
    VirtualDeviceOptions options;
    options.noReplyAt = 1;
    return options;
}
}

TEST (ClosePath, WakesWorkerBlockedInReplyWaitAndQuits)
{
    UpdateRun run (silentDevice());
    startWorkerWaitingForReply (run);

    const auto elapsed = closeAndTime (run);

    EXPECT_FALSE (run.engine().isWorking());
    // Ended by the wake-up, not by the 5000 ms stop limit nor the 10 s reply limit.
    EXPECT_LT (elapsed, 2000.0);
    EXPECT_TRUE (run.component->wasQuitRequested());
    // Nothing after the first report was sent.
    EXPECT_EQ (run.reports().size(), 1u);
}

TEST (ClosePath, TeardownWithoutClosePathStopsWorkerBeforeTheDeviceLinkCloses)
{
    UpdateRun run (silentDevice());
    startWorkerWaitingForReply (run);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    run.component.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (elapsed, 2000.0);
    EXPECT_EQ (run.reports().size(), 1u);
}

TEST (ClosePath, CloseJustBeforeASendIsNotLostAndTheWorkerEndsOnItsOwn)
{
    UpdateRun run;
    ASSERT_TRUE (run.pluggedIn);
    ASSERT_TRUE (run.connected());
    run.addMainImage ("1.05", 0x20250101);

    // The gap between the worker's check for a stop and its send, widened:
    // the close lands there, while the first report is about to go out.
    std::atomic<bool> inGap { false };
    UpdateEngineTestAccess::setBeforeSend (run.engine(), [&inGap]
    {
        if (! inGap.exchange (true))
            juce::Thread::sleep (500);
    });

    run.pressAdvance();
    ASSERT_TRUE (run.engine().isWorking());
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return inGap.load(); }, 5000));

    const auto elapsed = closeAndTime (run);

    // Ended by the close's wake-up once the gap is over, neither by the 10 s
    // reply limit nor killed at the close path's 5 s stop limit.
    EXPECT_FALSE (run.engine().isWorking());
    EXPECT_LT (elapsed, 3000.0);
    EXPECT_TRUE (run.component->wasQuitRequested());
}
