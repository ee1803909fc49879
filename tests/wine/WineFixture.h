// The fixture every Wine test that runs a program starts from: it skips where
// this machine cannot run the build's programs, has a display and the Wine
// prefixes the test names ready, and waits for Wine to settle afterwards, so
// that the next test's prefix is not still shutting down.
#pragma once

#include "WineSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvltest
{
struct WineFixture : ::testing::Test
{
    void SetUp() override
    {
        if (const auto& why = whyWindowsProgramsCannotRun())
            GTEST_SKIP() << *why;
        ASSERT_TRUE (session.ok());
        for (const auto& prefix : prefixes())
            ASSERT_FALSE (wineEnvironment (prefix).empty()) << "no Wine prefix " << prefix.folder();
    }

    void TearDown() override
    {
        for (const auto& prefix : prefixes())
            waitForWineToSettle (prefix);
    }

    /** The prefixes the test's programs run in. */
    virtual std::vector<WinePrefix> prefixes() const   { return { WinePrefix() }; }

    XSession session;
    WindowsInstallation install;
};
} // namespace kvltest
