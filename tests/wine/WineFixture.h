// The fixture every Wine test that runs a program starts from: it skips where
// this machine cannot run the build's programs, has a display and the Wine
// prefixes the test names ready, and waits for Wine to settle afterwards, so
// that the next test's prefix is not still shutting down.
#pragma once

#include "WineSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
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
        for (auto* process : { app.get(), device.get() })
            if (process != nullptr)
                process->kill (SIGKILL);
        for (const auto& prefix : prefixes())
            waitForWineToSettle (prefix);
    }

    /** Ends the device as Ctrl+C would: it unplugs and keeps its memory. */
    void stopDevice()
    {
        device->kill (SIGINT);
        ASSERT_EQ (device->wait (20000), std::optional<int> (0)) << install.deviceLog.loadFileAsString();
    }

    /** After a main image's update: its four regions, byte for byte. */
    void expectTheDeviceHoldsTheMainImage() const
    {
        EXPECT_TRUE (install.flash (241) == fileSlice (install.image, 0x000000, 0x90000));
        EXPECT_TRUE (install.flash (242) == fileSlice (install.image, 0x090000, 0x90000));
        EXPECT_TRUE (install.flash (243) == fileSlice (install.image, 0x120000, 0xB0000));
        EXPECT_TRUE (install.flash (247) == fileSlice (install.image, 0x1D0000, 0x10000));
    }

    /** The prefixes the test's programs run in. */
    virtual std::vector<WinePrefix> prefixes() const   { return { WinePrefix() }; }

    XSession session;
    WindowsInstallation install;
    // The virtual device and the program a test started; killed if still running.
    std::unique_ptr<Process> device, app;
};

/** %LOCALAPPDATA%\KVL-330 Update Program of the prefix's user, where the updaters keep their log. */
inline juce::File stateFolderInPrefix()
{
    const auto users = windowsBinDir().getSiblingFile ("wine-prefix").getChildFile (WinePrefix().folder())
                           .getChildFile ("prefix/drive_c/users");
    for (const auto& user : users.findChildFiles (juce::File::findDirectories, false))
        if (const auto folder = user.getChildFile ("AppData/Local/KVL-330 Update Program"); folder.isDirectory())
            return folder;
    return {};
}
} // namespace kvltest
