// What a run leaves for support, written by the real program: a completed
// update, one that ends on a file error and one whose device is pulled each
// leave a log naming the device library and the image's SHA-256 as this test
// computes them, with where it ended; the history lists the attempts in
// order; and a log folder that cannot be written changes nothing of the
// update.
#include "console_run.h"

using namespace console_run;

namespace
{
juce::File deviceLibraryFile()
{
    return kvltest::binDir().getChildFile ("libkvl330hid.so").getLinkedTarget();
}

/** The package folder lies outside the program's and the library's folders:
    only its name may show, and nothing of the home folder. */
void expectNoPrivatePaths (const juce::String& log, const juce::File& packageFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    if (home.length() > 1 && ! kvltest::binDir().isAChildOf (home))
    {
        EXPECT_FALSE (log.contains (home + "/")) << log;
    }
    EXPECT_FALSE (log.contains (packageFolder.getFullPathName())) << log;
    EXPECT_TRUE (log.contains ("package folder: " + packageFolder.getFileName() + "\n")) << log;
}
}

TEST (RunRecord, ACompletedUpdateNamesTheLibraryTheImageAndTheDevice)
{
    ConsoleRun run;
    run.addMainImage();
    const auto image = run.folder.path.getChildFile ("KVL330v105.bin");

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.err;

    const auto log = run.logFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("KVL-330 Update Program " + juce::String (KVL_PROJECT_VERSION) + " (64-bit)")) << log;
    // Ours has no version in its name, and says so.
    EXPECT_TRUE (log.contains ("device library: " + deviceLibraryFile().getFullPathName() + ", version -, 64-bit")) << log;
    EXPECT_TRUE (log.contains ("language: English")) << log;
    EXPECT_TRUE (log.contains ("file KVL330v105.bin: 2097152 bytes, checked, version 1.05, date code 20250601")) << log;
    EXPECT_TRUE (log.contains ("SHA-256 " + kvltest::sha256sum (image))) << log;
    EXPECT_TRUE (log.contains ("device: version 1.02, date code 20240101")) << log;
    EXPECT_TRUE (log.contains ("start: writing 1966080 bytes")) << log;
    EXPECT_TRUE (log.contains ("done in ")) << log;
    expectNoPrivatePaths (log, run.folder.path);
}

TEST (RunRecord, AFileErrorNamesTheFileItsChecksumAndTheErrorId)
{
    ConsoleRun run;
    auto image = run.addMainImage();
    image[1000] ^= 0xFF;   // the CRC no longer matches
    const auto file = run.folder.path.getChildFile ("KVL330v105.bin");
    package::writeImage (file, image);

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (3)) << outcome.err;

    const auto log = run.logFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("file KVL330v105.bin: 2097152 bytes, not passed, SHA-256 " + kvltest::sha256sum (file))) << log;
    EXPECT_TRUE (log.contains ("scan: file error 0x0E05")) << log;
    EXPECT_TRUE (log.contains ("ended on 0x0E05")) << log;
    EXPECT_EQ (run.device.receivedReports().size(), 0u);
}

TEST (RunRecord, APulledDeviceNamesTheExchangeRegionAndBlockWhereItEnded)
{
    VirtualDeviceOptions options;
    // The two queries, begin, block 0 (its start, 2116 chunk reports, checksum,
    // status), block 1's start, then 500 of its chunks.
    options.unplugAfter = 2 + 1 + (1 + 2116 + 1 + 1) + 1 + 500;
    ConsoleRun run (options);
    run.addMainImage();

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (6)) << outcome.out << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("0x0E37")) << outcome.err;

    const auto log = run.logFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("ended on 0x0E37 at the data chunk, region 0, block offset 0x020000")) << log;
}

TEST (RunRecord, TheHistoryListsTheAttemptsInOrderWithTheirResults)
{
    ConsoleRun run;
    run.addDspImage (2);
    ASSERT_EQ (run.run ({ "update", run.packageFolder(), "--yes" }).exitCode, std::optional<int> (0));

    const auto empty = run.folder.path.getChildFile ("empty");
    empty.createDirectory();
    ASSERT_EQ (run.run ({ "check", empty.getFullPathName().toStdString() }).exitCode, std::optional<int> (3));

    // "devices" only asks the device: no attempt.
    ASSERT_EQ (run.run ({ "devices" }).exitCode, std::optional<int> (0));

    const auto history = run.run ({ "--json", "history" });
    ASSERT_EQ (history.exitCode, std::optional<int> (0)) << history.err;
    const auto objects = jsonLines (history.out);
    ASSERT_EQ (objects.size(), 3u) << history.out;

    EXPECT_EQ (objects[0]["event"].toString(), "attempt");
    EXPECT_EQ ((int) objects[0]["status"], statusDone);
    EXPECT_EQ (objects[0]["package"].toString(), "DSP images");
    EXPECT_EQ (objects[1]["event"].toString(), "attempt");
    EXPECT_EQ ((int) objects[1]["status"], errNoUpdateFile);
    EXPECT_EQ (objects[1]["errorId"].toString(), "0x0E01");
    EXPECT_LE (objects[0]["time"].toString(), objects[1]["time"].toString());
    EXPECT_EQ ((int) objects[2]["attempts"], 2);

    const auto lines = run.run ({ "history" });
    EXPECT_TRUE (lines.out.contains ("done")) << lines.out;
    EXPECT_TRUE (lines.out.contains ("failed, Error ID: 0x0E01")) << lines.out;
}

TEST (RunRecord, ALogFolderThatCannotBeWrittenLeavesTheUpdateWhole)
{
    ConsoleRun run;
    const auto image = run.addMainImage();

    // A regular file where the state folder should be.
    run.stateHome = run.stateFolder.path.getChildFile ("not-a-folder");
    ASSERT_TRUE (run.stateHome.replaceWithText ("x"));

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.err;
    expectMainImageInDevice (run.device, image);
    EXPECT_EQ (run.stateHome.loadFileAsString(), "x");
}
