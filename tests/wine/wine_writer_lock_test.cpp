// Two kvl330-update.exe processes under Wine beside one kvl330-virtual.exe:
// while the first (watch) writes the unit, the second (update) writes
// nothing, names the watch and ends on exit code 8; the unit ends holding
// the image byte for byte, from the first alone.
#include "WineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kvltest;

namespace
{
/** The commands of the reports the device received, in order, as hex ("08"). */
juce::StringArray receivedCommands (const juce::File& reportLog)
{
    juce::StringArray commands;
    for (const auto& line : juce::StringArray::fromLines (reportLog.loadFileAsString()))
        if (line.startsWith ("in "))
            commands.add (line.substring (3).trim().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false));
    return commands;
}
}

TEST_F (WineFixture, ASecondConsoleUpdaterWritesNothingWhileAWatchWrites)
{
    const auto image = install.programDir.getChildFile ("kvlc1_dsp_data.bin");
    Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-dsp",
                     image.getFullPathName().toStdString(), "data" }, {});
    ASSERT_EQ (maker.wait (20000), std::optional<int> (0));
    const auto imageBytes = fileSlice (image, 0, (size_t) image.getSize());

    // The begin is answered late, so that the watch is still writing,
    // well inside its 10 s reply wait, when the second one starts. Under the
    // emulator a start takes far longer: there the block also stays busy for
    // minutes, which the watch waits out as a device that is still writing.
    const auto reportLog = install.folder.path.getChildFile ("reports.log");
    std::vector<std::string> slow { "--begin-delay-ms", "8000", "--log", windowsPath (reportLog) };
    if (windowsProgramsEmulated())
        slow.insert (slow.end(), { "--busy-polls", "1500" });
    device = install.startDevice (session, slow);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto exe = install.programDir.getChildFile ("kvl330-update.exe").getFullPathName().toStdString();
    const auto watchOut = install.folder.path.getChildFile ("watch.out");
    app = startWindowsProgram (session, exe, { "watch", "--yes", "--count", "1" }, "en_US.UTF-8", install.programDir, watchOut);
    ASSERT_TRUE (waitFor ([&] { return receivedCommands (reportLog).contains ("08") || ! app->running(); }, limitMs (60000, 600000), 50))
        << watchOut.loadFileAsString();
    ASSERT_TRUE (app->running()) << watchOut.loadFileAsString();
    const auto queriesBefore = receivedCommands (reportLog).size();

    const auto secondOut = install.folder.path.getChildFile ("second.out");
    auto second = startWindowsProgram (session, exe, { "update", "--yes" }, "en_US.UTF-8", install.programDir, secondOut);
    const auto secondCode = second->wait (limitMs (60000, 600000));
    const auto said = secondOut.loadFileAsString();
    EXPECT_TRUE (app->running()) << "the watch ended before the second updater was refused";

    EXPECT_EQ (secondCode, std::optional<int> (8)) << said;
    EXPECT_TRUE (said.contains ("another updater is using the KVL-330s: kvl330-update watch (process ")) << said;
    EXPECT_TRUE (said.contains ("Nothing was written")) << said;
    // Not a report from the second: it never reached the device.
    EXPECT_EQ (receivedCommands (reportLog).size(), queriesBefore);

    EXPECT_EQ (app->wait (limitMs (120000, 900000)), std::optional<int> (0)) << watchOut.loadFileAsString();
    ASSERT_NO_FATAL_FAILURE (stopDevice());

    const auto commands = receivedCommands (reportLog);
    const auto begins = std::count (commands.begin(), commands.end(), juce::String ("08"));
    EXPECT_EQ (begins, 1) << commands.joinIntoString (",");
    EXPECT_TRUE (install.flash (245) == imageBytes);
}
