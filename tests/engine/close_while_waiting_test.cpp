// A close while the worker waits for a reply is the user's stop: the run log
// and the history say so, and never blame the empty reply the close wakes
// the worker with (0x0E41).
#include "engine_harness.h"
#include "diagnostics/UpdateHistory.h"
#include "update/RunRecorder.h"

#include <gtest/gtest.h>

using engine_harness::UpdateRun;

namespace
{
struct WaitCase
{
    const char* name;
    bool writing;                  // the wait is for a reply while blocks are written
    const char* expectedLogLine;
};

class CloseWhileWaiting : public ::testing::TestWithParam<WaitCase> {};
}

TEST_P (CloseWhileWaiting, IsRecordedAsTheUsersStop)
{
    const auto& param = GetParam();
    VirtualDeviceOptions options;
    if (param.writing)
        options.faults = { { RequestKind::blockStatus, 1, ReplyFault::noReply } };
    else
        options.noReplyAt = 1;

    UpdateRun run (options);
    ASSERT_TRUE (run.connected());
    run.addDspImage (2);

    const auto logs = juce::File::createTempFile ("kvl-close-log");
    ASSERT_TRUE (logs.createDirectory());
    auto recorder = std::make_unique<RunRecorder> (run.engine(), "test", LogFolder (logs));

    const int sentCommand = param.writing ? protocol::cmdBlockStatus : protocol::cmdStateQuery;
    if (param.writing)
    {
        ASSERT_EQ (run.pressOkAndWait(), statusReady);
    }
    run.pressAdvance();
    ASSERT_TRUE (engine_harness::pumpUntil ([&]
    {
        const auto reports = run.reports();
        return ! reports.empty() && reports.back()[1] == sentCommand;
    }, 30000));
    juce::Thread::sleep (200);   // the worker is inside its reply wait now
    ASSERT_TRUE (run.engine().isWorking());

    run.component->closeApplication();
    engine_harness::pumpUntil ([] { return false; }, 100);   // whatever the worker posted arrives
    recorder.reset();

    const auto log = LogFolder (logs).getChildFile ("updater.log").loadFileAsString();
    EXPECT_TRUE (log.contains (param.expectedLogLine)) << log;
    EXPECT_FALSE (log.contains ("ended on")) << log;

    const auto attempts = UpdateHistory (LogFolder (logs)).read();
    ASSERT_EQ (attempts.size(), 1u);
    EXPECT_FALSE (attempts[0].succeeded());
    EXPECT_EQ (attempts[0].errorId(), juce::String());
    EXPECT_TRUE (attempts[0].toJson().contains ("\"stopped\": true")) << attempts[0].toJson();

    logs.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Table, CloseWhileWaiting,
    ::testing::Values (WaitCase { "ForTheFirstQuery", false, "stopped by the user while waiting for the reply to the state query" },
                       WaitCase { "ForABlockStatus", true,
                                  "stopped by the user while writing, waiting for the reply to the block status query" }),
    [] (const auto& info) { return std::string (info.param.name); });
