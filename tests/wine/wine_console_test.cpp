// kvl330-update.exe, the console updater, under Wine beside
// kvl330-virtual.exe, with its output going to a file as a script would
// take it: a whole update leaves the image in the device byte for byte and
// the run in the log and the history of the prefix's user, "devices" only
// asks, --json lines parse, and no device is exit code 4.
#include "WineFixture.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
struct WineConsole : WineFixture
{
    /** Runs the console updater to its end; its exit code and its output. */
    std::pair<std::optional<int>, juce::String> runConsole (const std::vector<std::string>& args)
    {
        auto console = install.startConsoleUpdater (session, args);
        const auto code = console->wait (600000);
        return { code, install.updaterLog.loadFileAsString() };
    }
};

bool hasControlCharacters (const juce::String& text)
{
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        if (const auto c = (unsigned char) *p; (c < 0x20 && c != '\n' && c != '\r') || c == 0x7F)
            return true;
    return text.replace ("\r\n", "\n").containsChar ('\r');
}

}

TEST_F (WineConsole, UpdateWithYesLeavesTheImageInTheDeviceAndTheRunInTheLog)
{
    // The prefix is the build's: start this test's record afresh.
    stateFolderInPrefix().deleteRecursively();

    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto [code, output] = runConsole ({ "update", "--yes" });
    EXPECT_EQ (code, std::optional<int> (0)) << output;
    EXPECT_TRUE (output.contains ("Update Version: Ver. 1.05")) << output;
    EXPECT_TRUE (output.contains ("is now complete")) << output;
    EXPECT_FALSE (hasControlCharacters (output)) << output;

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    EXPECT_TRUE (install.flash (241) == fileSlice (install.image, 0x000000, 0x90000));
    EXPECT_TRUE (install.flash (242) == fileSlice (install.image, 0x090000, 0x90000));
    EXPECT_TRUE (install.flash (243) == fileSlice (install.image, 0x120000, 0xB0000));
    EXPECT_TRUE (install.flash (247) == fileSlice (install.image, 0x1D0000, 0x10000));

    // The log names the DLL the program bound (ours, beside it) and the image's checksum.
    const auto state = stateFolderInPrefix();
    ASSERT_TRUE (state.isDirectory()) << "no log folder in the prefix";
    const auto log = state.getChildFile ("updater.log").loadFileAsString();
    const auto dll = juce::String (windowsPath (install.programDir.getChildFile ("kvl330hid.dll")));
    EXPECT_TRUE (log.containsIgnoreCase ("device library: " + dll + ", version ")) << dll << "\n" << log;
    EXPECT_TRUE (log.contains (juce::String (", ") + juce::String (KVL_WINDOWS_BITS) + "-bit")) << log;
    EXPECT_TRUE (log.contains ("SHA-256 " + sha256sum (install.image))) << log;
    EXPECT_TRUE (log.contains ("done in ")) << log;

    // And the history has the attempt: its start and checkpoints, then its end last.
    const auto history = juce::StringArray::fromLines (state.getChildFile ("history.jsonl").loadFileAsString().trim());
    ASSERT_GE (history.size(), 2) << history.joinIntoString ("\n");
    juce::var start;
    ASSERT_TRUE (juce::JSON::parse (history[0], start).wasOk()) << history[0];
    EXPECT_EQ (start["event"].toString(), "start") << history[0];
    for (int i = 1; i < history.size() - 1; ++i)
    {
        EXPECT_EQ (juce::JSON::parse (history[i])["event"].toString(), "checkpoint") << history[i];
        EXPECT_EQ (juce::JSON::parse (history[i])["id"], start["id"]) << history[i];
    }
    juce::var attempt;
    ASSERT_TRUE (juce::JSON::parse (history[history.size() - 1], attempt).wasOk()) << history.joinIntoString ("\n");
    EXPECT_EQ (attempt["id"], start["id"]);
    EXPECT_FALSE (attempt.hasProperty ("interrupted"));
    EXPECT_EQ ((int) attempt["status"], 7);
    EXPECT_EQ (attempt["updateVersion"].toString(), "1.05");
    EXPECT_EQ (attempt["deviceVersion"].toString(), "1.02");
}

TEST_F (WineConsole, AKilledUpdateShowsInTheHistoryAsInterruptedWithWhereItStood)
{
    stateFolderInPrefix().deleteRecursively();
    ASSERT_TRUE (install.addMainImage());
    const auto reportLog = install.folder.path.getChildFile ("reports.log");
    device = install.startDevice (session, { "--reply-delay-us", "1000", "--log", windowsPath (reportLog) });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    // Killed in region 0's third block: the queries, begin, two blocks, 700 chunks.
    auto console = install.startConsoleUpdater (session, { "update", "--yes" });
    ASSERT_TRUE (waitFor ([&] { return repliesLogged (reportLog) >= 3 + 2 * 2119 + 1 + 700 || ! console->running(); },
                          limitMs (240000, 1200000), 20));
    ASSERT_TRUE (console->running()) << install.updaterLog.loadFileAsString();
    console->kill (SIGKILL);
    ASSERT_TRUE (console->wait (20000).has_value());

    auto history = install.startConsoleUpdater (session, { "--json", "history" });
    ASSERT_EQ (history->wait (limitMs (120000, 600000)), std::optional<int> (0));
    const auto lines = juce::StringArray::fromLines (install.updaterLog.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    const auto attempt = juce::JSON::parse (lines[0]);
    EXPECT_TRUE ((bool) attempt["interrupted"]) << lines[0];
    EXPECT_EQ (attempt["deviceVersion"].toString(), "1.02");
    EXPECT_EQ ((int) attempt["stoodAt"]["region"], 0) << lines[0];

    // What the checkpoints say was written is in the device.
    ASSERT_NO_FATAL_FAILURE (stopDevice());
    const auto blockOffset = (juce::int64) attempt["stoodAt"]["blockOffset"];
    EXPECT_GE (blockOffset, 0x20000) << lines[0];
    EXPECT_TRUE (fileSlice (install.flashDir.getChildFile ("target-241.bin"), 0, (size_t) blockOffset)
                 == fileSlice (install.image, 0, (size_t) blockOffset));

    // The next run notes it in its log.
    auto check = install.startConsoleUpdater (session, { "check" });
    ASSERT_TRUE (check->wait (limitMs (120000, 600000)).has_value());
    const auto log = stateFolderInPrefix().getChildFile ("updater.log").loadFileAsString();
    EXPECT_TRUE (log.contains (juce::String ("version 1.02, date code 20240101 -> 1.05 (main image); it stood at region 0, block offset ")
                               + "0x" + juce::String::toHexString (blockOffset).toUpperCase().paddedLeft ('0', 6))) << log;
}

TEST_F (WineConsole, DevicesInJsonOnlyAsksTheDevice)
{
    const auto reportLog = install.folder.path.getChildFile ("reports.log");
    device = install.startDevice (session, { "--log", windowsPath (reportLog) });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto [code, output] = runConsole ({ "--json", "devices" });
    ASSERT_EQ (code, std::optional<int> (0)) << output;

    const auto lines = juce::StringArray::fromLines (output.trim());
    ASSERT_EQ (lines.size(), 2) << output;
    juce::var device0, result;
    ASSERT_TRUE (juce::JSON::parse (lines[0], device0).wasOk()) << lines[0];
    ASSERT_TRUE (juce::JSON::parse (lines[1], result).wasOk()) << lines[1];
    EXPECT_EQ (device0["event"].toString(), "device");
    EXPECT_EQ (device0["version"].toString(), "1.02");
    EXPECT_EQ (device0["date_code"].toString(), "20240101");
    EXPECT_EQ (result["event"].toString(), "result");
    EXPECT_TRUE ((bool) result["ok"]);

    // Only the state and information queries reached the device.
    ASSERT_NO_FATAL_FAILURE (stopDevice());
    juce::StringArray commands;
    for (const auto& line : juce::StringArray::fromLines (reportLog.loadFileAsString()))
        if (line.startsWith ("in "))
            commands.add (line.substring (3).trim().fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (commands.joinIntoString (","), "00,01");
}

TEST_F (WineConsole, NoDeviceEndsOnExitCodeFourAndItsErrorId)
{
    ASSERT_TRUE (install.addMainImage());

    const auto [code, output] = runConsole ({ "check" });
    EXPECT_EQ (code, std::optional<int> (4)) << output;
    EXPECT_TRUE (output.contains ("Error ID: 0x0E21")) << output;
}

TEST_F (WineConsole, UpdateAllAndWatchWriteEveryUnitOnTheirOwnNumbers)
{
    // One DSP image keeps each unit's update short; the main image's path is
    // the same code, which the Linux tests run through.
    const auto image = install.programDir.getChildFile ("kvlc1_dsp_data.bin");
    Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-dsp",
                     image.getFullPathName().toStdString(), "data" }, {});
    ASSERT_EQ (maker.wait (20000), std::optional<int> (0));
    const auto imageBytes = fileSlice (image, 0, (size_t) image.getSize());

    // Two units at once: each holds the image afterwards.
    device = install.startDevice (session, { "--units", "2" });
    ASSERT_TRUE (waitFor ([&] { return install.deviceLog.loadFileAsString().contains ("unit 2 at"); }, limitMs (30000, 600000), 50))
        << install.deviceLog.loadFileAsString();

    const auto [code, output] = runConsole ({ "--json", "update", "--all", "--yes" });
    EXPECT_EQ (code, std::optional<int> (0)) << output;
    EXPECT_TRUE (output.contains ("\"updated\": 2")) << output;
    ASSERT_NO_FATAL_FAILURE (stopDevice());
    for (const char* unit : { "unit-1", "unit-2" })
        EXPECT_TRUE (savedDeviceMemory (install.flashDir.getChildFile (unit), 245) == imageBytes) << unit;

    // A line of two, one after the other: each is written once, then the count ends the watch.
    const auto line = install.folder.path.getChildFile ("line.txt");
    ASSERT_TRUE (line.replaceWithText ("--flash-dir " + juce::String (windowsPath (install.folder.path.getChildFile ("line-a"))) + "\n"
                                       + "--flash-dir " + windowsPath (install.folder.path.getChildFile ("line-b")) + "\n"));
    device = install.startDevice (session, { "--line", windowsPath (line) });

    const auto [watchCode, watched] = runConsole ({ "watch", "--yes", "--count", "2" });
    EXPECT_EQ (watchCode, std::optional<int> (0)) << watched;
    EXPECT_TRUE (watched.contains ("updated: 2, up to date: 0, failed: 0")) << watched;
    // The line ends by itself once its last unit has unplugged and kept its memory.
    EXPECT_EQ (device->wait (limitMs (20000, 120000)), std::optional<int> (0)) << install.deviceLog.loadFileAsString();
    for (const char* unit : { "line-a", "line-b" })
        EXPECT_TRUE (savedDeviceMemory (install.folder.path.getChildFile (unit), 245) == imageBytes) << unit;
}

TEST_F (WineConsole, WatchWritesTheAnnouncedPackageToAUnitPluggedInAfterTheImageWasReplaced)
{
    // One DSP image, replaced between two units by another that passes the
    // check as well (a DSP image is checked by its length alone).
    const auto image = install.programDir.getChildFile ("kvlc1_dsp_data.bin");
    const auto makeImage = [&] (const char* seed)
    {
        Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-dsp",
                         image.getFullPathName().toStdString(), "data", "--seed", seed }, {});
        return maker.wait (20000) == std::optional<int> (0);
    };
    ASSERT_TRUE (makeImage ("1"));
    const auto checked = fileSlice (image, 0, (size_t) image.getSize());

    const auto unitA = install.folder.path.getChildFile ("unit-a");
    const auto unitB = install.folder.path.getChildFile ("unit-b");
    device = install.startDevice (session, { "--flash-dir", windowsPath (unitA) });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    auto console = install.startConsoleUpdater (session, { "watch", "--yes", "--count", "2" });
    ASSERT_TRUE (waitFor ([&] { return install.updaterLog.loadFileAsString().contains (", updated") || ! console->running(); },
                          limitMs (60000, 600000), 50))
        << install.updaterLog.loadFileAsString();

    ASSERT_TRUE (makeImage ("2"));
    ASSERT_FALSE (fileSlice (image, 0, (size_t) image.getSize()) == checked) << "the replacement is the same image";

    const auto secondLog = install.folder.path.getChildFile ("device-b.out");
    auto second = startWindowsProgram (session, windowsBinDir().getChildFile ("kvl330-virtual.exe").getFullPathName().toStdString(),
                                       { "--version", "1.02", "--flash-dir", windowsPath (unitB) },
                                       "en_US.UTF-8", install.folder.path, secondLog);

    const auto code = console->wait (limitMs (120000, 600000));
    const auto output = install.updaterLog.loadFileAsString();
    EXPECT_EQ (code, std::optional<int> (0)) << output;
    EXPECT_TRUE (output.contains ("updated: 2, up to date: 0, failed: 0")) << output;
    EXPECT_TRUE (output.contains ("the folder changed since its check")) << output;

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    second->kill (SIGINT);
    ASSERT_EQ (second->wait (20000), std::optional<int> (0)) << secondLog.loadFileAsString();
    EXPECT_TRUE (savedDeviceMemory (unitA, 245) == checked);
    EXPECT_TRUE (savedDeviceMemory (unitB, 245) == checked) << "the second unit did not get the package the watch announced";
}
