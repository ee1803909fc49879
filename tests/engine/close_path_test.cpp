// Closing while the worker waits for a device that does not answer: the close
// path, and the teardown of a component whose quit bypassed it, wake the
// worker at once instead of leaving it in its 10 s reply wait.
#include "engine_harness.h"

#include <gtest/gtest.h>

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

    const auto started = juce::Time::getMillisecondCounterHiRes();
    run.component->closeApplication();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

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
