// A double press of Start when the update fails at once: the second press
// lands on the error screen's button. A press within half a second of the
// error screen's appearing is ignored, so the owner sees the error ID; a
// press after that closes as before.
#include "engine_harness.h"

#include <gtest/gtest.h>

using engine_harness::UpdateRun;

namespace
{
struct PressCase
{
    const char* name;
    bool onExitButton;   // the error screen's button; else where Start was
    int afterMs;         // from the error's arrival to the press
    bool closes;
};

class PressOnErrorScreen : public ::testing::TestWithParam<PressCase> {};
}

TEST_P (PressOnErrorScreen, ClosesOnlyOnceTheErrorWasShownForHalfASecond)
{
    const auto& param = GetParam();
    // The device refuses the begin of the update: the error comes at once.
    VirtualDeviceOptions options;
    options.errorForCommand = { { protocol::cmdBeginUpdate, 5 } };
    UpdateRun run (options);
    run.addDspImage (2);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    run.pressAdvance();
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return isError (run.status()); }, 10000));

    if (param.afterMs > 0)
        engine_harness::pumpUntil ([] { return false; }, param.afterMs);

    auto* button = param.onExitButton ? run.component->getExitButton() : run.component->getAdvanceButton();
    run.component->buttonClicked (button);

    EXPECT_EQ (run.component->wasQuitRequested(), param.closes);
    EXPECT_EQ (run.status(), errProtocol);
}

INSTANTIATE_TEST_SUITE_P (Table, PressOnErrorScreen,
    ::testing::Values (PressCase { "ExitAtOnce", true, 0, false },
                       PressCase { "StartAtOnce", false, 0, false },
                       PressCase { "ExitAfterASecond", true, 1000, true },
                       PressCase { "StartAfterASecond", false, 1000, true }),
    [] (const auto& info) { return std::string (info.param.name); });
