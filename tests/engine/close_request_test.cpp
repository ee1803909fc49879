// A close request (Alt+F4, the window manager's close, the end of the
// session) while blocks are written: it waits while the transfer makes
// progress, so the device is never left half written, and the system is
// kept awake meanwhile; a transfer that stalls can still be left.
#include <gtest/gtest.h>

#include "engine_harness.h"

using engine_harness::UpdateRun;

TEST (CloseRequest, WaitsWhileTheTransferMakesProgressAndTheUpdateCompletes)
{
    UpdateRun run;
    const auto image = run.addDspImage (2);
    int refused = 0, closed = 0, awakeTurns = 0;

    const int status = run.runUpdate ([&]
    {
        if (! isTransferStep (run.status()))
            return;
        (run.component->requestClose() ? closed : refused)++;
        awakeTurns += run.component->isKeepingSystemAwake() ? 1 : 0;
    });

    EXPECT_EQ (status, statusDone);
    EXPECT_GT (refused, 0);
    EXPECT_EQ (closed, 0);
    EXPECT_FALSE (run.component->wasQuitRequested());
    EXPECT_EQ (run.device->memory (246), image);

    // Held while writing, let go with the end screen.
    EXPECT_GT (awakeTurns, 0);
    EXPECT_TRUE (engine_harness::pumpUntil ([&] { return ! run.component->isKeepingSystemAwake(); }, 5000));

    // On the end screen a close request closes.
    EXPECT_TRUE (run.component->requestClose());
    EXPECT_TRUE (run.component->wasQuitRequested());
}

TEST (CloseRequest, EndsATransferThatMadeNoProgressForTheStallLimit)
{
    // A device that stops answering at its first block status: no reply, no progress.
    VirtualDeviceOptions options;
    options.faults = { { RequestKind::blockStatus, 1, ReplyFault::noReply } };
    UpdateRun run (options);
    run.addDspImage (2);
    run.engine().setReplyTimeoutMs (60000);
    run.engine().setStallLimitMs (1000);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    run.pressAdvance();
    EXPECT_FALSE (run.component->requestClose()) << "refused at once after Start";

    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.status() == statusBlockStatus; }, 30000));
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.component->requestClose(); }, 10000))
        << "the close request never went through; status " << run.status();

    EXPECT_TRUE (run.component->wasQuitRequested());
    EXPECT_FALSE (run.engine().isWorking());
    EXPECT_FALSE (run.component->isKeepingSystemAwake());
}

// A device that answers "busy" while it writes a block is working, however
// long it takes: each busy reply is progress, and a close waits for it.
struct BusyCase
{
    const char* name;
    bool only0x83;   // 0x83 for good; otherwise 0x83 and 0x84 in turn
};

class CloseWhileBusy : public ::testing::TestWithParam<BusyCase> {};

TEST_P (CloseWhileBusy, IsRefusedForLongerThanTheStallLimit)
{
    VirtualDeviceOptions options;
    if (GetParam().only0x83)
        options.faults = { { RequestKind::blockStatus, 1, ReplyFault::staysBusy } };
    else
        options.busyPolls = 1 << 30;
    UpdateRun run (options);
    run.addDspImage (2);
    run.engine().setStallLimitMs (300);
    run.engine().setPollWaitMs (20);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    run.pressAdvance();
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.status() == statusBlockStatus; }, 30000));

    // Five stall limits of busy replies, asked for a close all along.
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int closed = 0, asked = 0;
    while (juce::Time::getMillisecondCounter() < end && closed == 0)
    {
        engine_harness::pumpUntil ([] { return false; }, 20);
        ++asked;
        closed += run.component->requestClose() ? 1 : 0;
    }

    EXPECT_GT (asked, 10);
    EXPECT_EQ (closed, 0) << "a close cut a device that answered busy";
    EXPECT_EQ (run.status(), statusBlockStatus);
    EXPECT_FALSE (run.component->wasQuitRequested());
    run.engine().close();
}

INSTANTIATE_TEST_SUITE_P (Table, CloseWhileBusy,
                          ::testing::Values (BusyCase { "Busy83And84InTurn", false },
                                             BusyCase { "Busy83Only", true }),
                          [] (const auto& info) { return std::string (info.param.name); });
