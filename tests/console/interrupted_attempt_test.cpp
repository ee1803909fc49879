// An update whose process is killed while it writes the device: the real
// kvl330-update (its update and its bench's watch) writing to the real
// kvl330-virtual, killed with SIGKILL in the middle of its first region. Its history must show the attempt interrupted,
// with the device, its versions and where the transfer stood (as far as the
// device's own memory confirms), for people and in JSON; the next run's log
// must name it, once.
#include "console_run.h"

using namespace console_run;

namespace
{
constexpr int region0Size = 0x90000;
constexpr int blockSize = 0x20000;
// The reports of one full block: its start, 2114 chunks, the last chunk's
// length and the last chunk, the checksum and one status poll.
constexpr int reportsPerBlock = 1 + 2114 + 2 + 1 + 1;

/** A virtual KVL-330 in a process of its own, answering each report after
    1 ms as a USB device does, so that a block takes seconds. */
struct DeviceProcess
{
    explicit DeviceProcess (const juce::File& folder)
        : flash (folder.getChildFile ("flash")), reports (folder.getChildFile ("reports.log")),
          output (folder.getChildFile ("device.out"))
    {
        process = std::make_unique<Process> (std::vector<std::string> {
                      kvltest::binDir().getChildFile ("kvl330-virtual").getFullPathName().toStdString(),
                      "--version", "1.02", "--date-code", "20240101", "--reply-delay-us", "1000",
                      "--flash-dir", flash.getFullPathName().toStdString(),
                      "--log", reports.getFullPathName().toStdString() },
                  std::map<std::string, std::string> {}, juce::File(), output);
        pluggedIn = kvltest::waitFor ([this] { return output.loadFileAsString().contains ("plugged in:"); }, 20000, 20);
    }

    juce::File flash, reports, output;
    std::unique_ptr<Process> process;
    bool pluggedIn = false;
};

/** A second kvl330-update beside the one that writes, with output files of its own. */
std::vector<juce::var> historyAside (const ConsoleRun& run)
{
    const auto out = run.folder.path.getSiblingFile (run.folder.path.getFileName() + ".aside");
    Process history ({ kvltest::binDir().getChildFile ("kvl330-update").getFullPathName().toStdString(), "--json", "history" },
                     { { "DISPLAY", "" }, { "XDG_STATE_HOME", run.stateHome.getFullPathName().toStdString() } },
                     run.folder.path, out, out.withFileExtension ("err"));
    EXPECT_EQ (history.wait (60000), std::optional<int> (0));
    const auto objects = jsonLines (out.loadFileAsString());
    out.deleteFile();
    out.withFileExtension ("err").deleteFile();
    return objects;
}

int count (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++n;
    return n;
}
}

class InterruptedAttempt : public ::testing::TestWithParam<const char*>
{
};

INSTANTIATE_TEST_SUITE_P (Commands, InterruptedAttempt, ::testing::Values ("update", "watch"));

TEST_P (InterruptedAttempt, AKilledUpdateShowsInTheHistoryWithWhereItStoodAndInTheNextRunsLog)
{
    ConsoleRun run ({}, false);
    const auto image = run.addMainImage();
    DeviceProcess device (run.folder.path);
    ASSERT_TRUE (device.pluggedIn) << device.output.loadFileAsString();

    // Killed well into region 0's fourth block, as a shutdown's SIGKILL would.
    auto updater = run.start ({ GetParam(), run.packageFolder(), "--yes" });
    const auto killAt = 2 + 1 + 3 * reportsPerBlock + 1 + 700;
    ASSERT_TRUE (kvltest::waitFor ([&] { return kvltest::repliesLogged (device.reports) >= killAt || ! updater->running(); }, 240000, 20));
    ASSERT_TRUE (updater->running()) << run.outFile.loadFileAsString() << run.errFile.loadFileAsString();

    // Meanwhile another process sees it in progress, not interrupted.
    const auto meanwhile = historyAside (run);
    ASSERT_EQ (meanwhile.size(), 2u);
    EXPECT_TRUE ((bool) meanwhile[0]["inProgress"]);
    EXPECT_FALSE (meanwhile[0].hasProperty ("interrupted"));
    ASSERT_TRUE (updater->running());

    updater->kill (SIGKILL);
    ASSERT_EQ (updater->wait (10000), std::optional<int> (128 + SIGKILL));
    const auto replies = kvltest::repliesLogged (device.reports);

    // What the device holds: every block before the one it was in.
    const auto written = kvltest::savedDeviceMemory (device.flash, 241);
    ASSERT_EQ (written.getSize(), (size_t) region0Size);
    juce::int64 confirmed = 0;
    while (confirmed < region0Size
           && std::memcmp (static_cast<const char*> (written.getData()) + confirmed, image.data() + confirmed, blockSize) == 0)
        confirmed += blockSize;

    const auto json = run.run ({ "--json", "history" });
    ASSERT_EQ (json.exitCode, std::optional<int> (0)) << json.err;
    const auto objects = jsonLines (json.out);
    ASSERT_EQ (objects.size(), 2u) << json.out;

    const auto& attempt = objects[0];
    EXPECT_EQ (attempt["event"].toString(), "attempt");
    EXPECT_TRUE ((bool) attempt["interrupted"]) << json.out;
    EXPECT_FALSE (attempt.hasProperty ("errorId")) << json.out;
    EXPECT_TRUE (isWritingDevice ((int) attempt["status"])) << json.out;
    EXPECT_GE ((int) attempt["deviceNumber"], 0) << json.out;
    EXPECT_EQ (attempt["deviceVersion"].toString(), "1.02");
    EXPECT_EQ (attempt["deviceDateCode"].toString(), "20240101");
    EXPECT_EQ (attempt["updateVersion"].toString(), "1.05");
    EXPECT_EQ (attempt["package"].toString(), "main image");

    const auto& stood = attempt["stoodAt"];
    EXPECT_EQ ((int) stood["region"], 0) << json.out;
    EXPECT_EQ ((juce::int64) stood["regionSize"], region0Size);
    EXPECT_EQ ((juce::int64) stood["totalBytes"], 1966080);
    // The checkpoints trail the transfer by at most a block: what they say
    // was written is in the device, and the kill came in block 3.
    const auto blockOffset = (juce::int64) stood["blockOffset"];
    EXPECT_EQ (blockOffset % blockSize, 0) << json.out;
    EXPECT_GE (blockOffset, 2 * blockSize) << json.out;
    EXPECT_LE (blockOffset, confirmed) << json.out;
    const auto bytesSent = (juce::int64) stood["bytesSent"];
    EXPECT_GE (bytesSent, blockOffset) << json.out;
    EXPECT_LE (bytesSent, (replies - 3) * 62) << json.out;

    const auto people = run.run ({ "history" });
    EXPECT_TRUE (people.out.contains ("1.02 -> 1.05  interrupted (the update must be completed), at region 0, block offset "
                                      + hexText (blockOffset, 6) + " of 0x090000, " + juce::String (bytesSent) + " of 1966080 bytes sent"))
        << people.out;

    // The next run writes it into its log, and the one after does not repeat it.
    const auto logBefore = run.logFile().loadFileAsString();
    EXPECT_FALSE (logBefore.contains ("interrupted attempt")) << logBefore;
    EXPECT_TRUE (logBefore.trimEnd().endsWith ("writing region 0")) << logBefore;

    run.run ({ "check", run.packageFolder() });
    const auto log = run.logFile().loadFileAsString();
    const juce::String noted = "device " + juce::String ((int) attempt["deviceNumber"]) + ", version 1.02, date code 20240101 -> 1.05 (main image); it stood at region 0, block offset "
                             + hexText (blockOffset, 6) + " of 0x090000";
    EXPECT_EQ (count (log, noted), 1) << log;

    run.run ({ "check", run.packageFolder() });
    EXPECT_EQ (count (run.logFile().loadFileAsString(), noted), 1);

    // Ended now, it still reads as interrupted, where it stood.
    const auto after = jsonLines (run.run ({ "--json", "history" }).out);
    ASSERT_EQ (after.size(), 2u);
    EXPECT_TRUE ((bool) after[0]["interrupted"]);
    EXPECT_EQ ((juce::int64) after[0]["stoodAt"]["blockOffset"], blockOffset);
    EXPECT_EQ ((juce::int64) after[0]["stoodAt"]["bytesSent"], bytesSent);
}
