// Ctrl+C while the console writes the device, judged by the status word: an
// interrupt handled after the worker reached the end, but before its end was
// announced, neither says "stopped while writing" nor exits 130; the update's
// own result stands.
#include <gtest/gtest.h>

#include "console/ExitCodes.h"
#include "console/InterruptRule.h"

namespace
{
struct InterruptCase
{
    const char* name;
    int status;
    bool closeWouldCut;
    InterruptAnswer answer;
    int exitCode;   // for letEnd: what the run then ends with
};

class InterruptWhileWriting : public ::testing::TestWithParam<InterruptCase> {};
}

TEST_P (InterruptWhileWriting, IsDecidedByTheStatus)
{
    const auto& c = GetParam();
    EXPECT_EQ (answerToInterrupt (c.status, c.closeWouldCut), c.answer);
    if (c.answer == InterruptAnswer::letEnd)
    {
        EXPECT_EQ (exitCode::forStatus (c.status), c.exitCode);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, InterruptWhileWriting,
    ::testing::Values (
        InterruptCase { "WritingWithProgress",  statusBlockData,   true,  InterruptAnswer::refuse, 0 },
        InterruptCase { "WritingStalled",       statusBlockStatus, false, InterruptAnswer::stop,   0 },
        InterruptCase { "BeginStalled",         statusBegin,       false, InterruptAnswer::stop,   0 },
        InterruptCase { "Finished",             statusDone,        false, InterruptAnswer::letEnd, exitCode::done },
        InterruptCase { "DeviceError",          errDevice3,        false, InterruptAnswer::letEnd, exitCode::deviceError },
        InterruptCase { "NoReply",              errNoReply,        false, InterruptAnswer::letEnd, exitCode::transferError },
        InterruptCase { "Unplugged",            errCancelled,      false, InterruptAnswer::letEnd, exitCode::transferError }),
    [] (const auto& info) { return std::string (info.param.name); });
