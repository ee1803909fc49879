// Two real kvl330-update processes and one virtual KVL-330: the one that
// comes second while the first writes writes nothing, says which updater
// holds the units and ends on exit code 8, and the unit ends byte-exact from
// the first. A holder killed by SIGKILL frees the units at once; commands
// that only ask are never refused; a lock folder or file that another user
// planted is refused rather than trusted, and what a holder wrote down is
// shown only as short printable text.
#include <gtest/gtest.h>

#include "console_run.h"

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace console_run;

namespace
{
int reportsWithCommand (const VirtualDevice& device, int command)
{
    const auto reports = device.receivedReports();
    return (int) std::count_if (reports.begin(), reports.end(), [command] (const auto& r) { return r[1] == command; });
}

bool anyBlockStarted (const VirtualDevice& device)
{
    return reportsWithCommand (device, 2) > 0;
}

// The first block's status answer comes late, so that the first updater is
// still writing, well inside its 10 s reply wait, when the second starts.
VirtualDeviceOptions slowFirstBlock()
{
    VirtualDeviceOptions options;
    FaultRule late;
    late.kind = RequestKind::blockStatus;
    late.fault = ReplyFault::late;
    late.lateMs = 6000;
    options.faults.push_back (late);
    return options;
}

/** A second console process beside ConsoleRun's, with output files of its own. */
struct SecondConsole
{
    SecondConsole (ConsoleRun& run, std::vector<std::string> args)
    {
        args.insert (args.begin(), kvltest::binDir().getChildFile ("kvl330-update").getFullPathName().toStdString());
        process = std::make_unique<Process> (args, std::map<std::string, std::string> {
                                                 { "DISPLAY", "" },
                                                 { "XDG_STATE_HOME", run.stateHome.getFullPathName().toStdString() } },
                                             run.folder.path, out.path.getChildFile ("out"), out.path.getChildFile ("err"));
    }

    Outcome finish (int timeoutMs = 120000)
    {
        Outcome outcome;
        outcome.exitCode = process->wait (timeoutMs);
        outcome.out = out.path.getChildFile ("out").loadFileAsString();
        outcome.err = out.path.getChildFile ("err").loadFileAsString();
        return outcome;
    }

    PrivateFolder out;
    std::unique_ptr<Process> process;
};

std::vector<std::string> withFolder (std::vector<std::string> args, const ConsoleRun& run)
{
    args.insert (args.begin() + 1, run.packageFolder());
    return args;
}

struct Pairing
{
    const char* name;
    std::vector<std::string> first, second;
    const char* firstDescribed;   // how the refused one names the holder
};

std::ostream& operator<< (std::ostream& os, const Pairing& p)   { return os << p.name; }

struct TwoWriters : ::testing::TestWithParam<Pairing> {};
}

TEST_P (TwoWriters, TheSecondWritesNothingNamesTheFirstAndEndsOnItsOwnCode)
{
    const auto& pairing = GetParam();
    ConsoleRun run (slowFirstBlock());
    const auto image = run.addMainImage();

    auto first = run.start (withFolder (pairing.first, run));
    ASSERT_TRUE (kvltest::waitFor ([&] { return anyBlockStarted (run.device) || ! first->running(); }, 60000))
        << run.errFile.loadFileAsString();
    ASSERT_TRUE (first->running()) << run.outFile.loadFileAsString() << run.errFile.loadFileAsString();
    const auto queriesBefore = reportsWithCommand (run.device, 0);

    SecondConsole second (run, withFolder (pairing.second, run));
    const auto refused = second.finish();
    // The first was still writing when the second ended, or the test proves nothing.
    EXPECT_TRUE (first->running()) << "the first updater ended before the second was refused";

    EXPECT_EQ (refused.exitCode, std::optional<int> (8)) << refused.out << refused.err;
    const auto holder = std::string ("another updater is using the KVL-330s: ") + pairing.firstDescribed
                      + " (process " + std::to_string (first->getPid()) + ")";
    EXPECT_TRUE (refused.err.contains (holder)) << holder << "\n" << refused.err;
    EXPECT_TRUE (refused.err.contains ("Nothing was written")) << refused.err;
    // Not even a query: the second never reached the device.
    EXPECT_EQ (reportsWithCommand (run.device, 0), queriesBefore);

    const auto firstCode = first->wait (120000);
    EXPECT_EQ (firstCode, std::optional<int> (0)) << run.outFile.loadFileAsString() << run.errFile.loadFileAsString();

    // One update reached the unit: one begin, one finish, and the image byte for byte.
    EXPECT_EQ (reportsWithCommand (run.device, 8), 1);
    EXPECT_EQ (reportsWithCommand (run.device, 6), 1);
    expectMainImageInDevice (run.device, image);
}

INSTANTIATE_TEST_SUITE_P (Pairings, TwoWriters, ::testing::Values (
    Pairing { "WatchThenUpdate", { "watch", "--yes", "--count", "1" }, { "update", "--yes" }, "kvl330-update watch" },
    Pairing { "UpdateThenWatch", { "update", "--yes" }, { "watch", "--yes", "--count", "1" }, "kvl330-update update" },
    Pairing { "UpdateAllThenUpdateAll", { "update", "--all", "--yes" }, { "update", "--all", "--yes" }, "kvl330-update update --all" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (WriterLock, TheRefusalIsAJsonResultThatNamesTheHolder)
{
    ConsoleRun run (slowFirstBlock());
    run.addMainImage();

    auto first = run.start ({ "watch", run.packageFolder(), "--yes", "--count", "1" });
    ASSERT_TRUE (kvltest::waitFor ([&] { return anyBlockStarted (run.device) || ! first->running(); }, 60000));

    SecondConsole second (run, { "--json", "update", run.packageFolder(), "--yes" });
    const auto refused = second.finish();
    ASSERT_EQ (refused.exitCode, std::optional<int> (8)) << refused.out << refused.err;

    const auto objects = jsonLines (refused.out);
    ASSERT_EQ (objects.size(), 1u) << refused.out;
    const auto& result = objects[0];
    EXPECT_EQ (result["event"].toString(), "result");
    EXPECT_FALSE ((bool) result["ok"]);
    EXPECT_FALSE ((bool) result["written"]);
    EXPECT_EQ ((int) result["exit_code"], 8);
    EXPECT_EQ (result["holder"]["program"].toString(), "kvl330-update");
    EXPECT_EQ (result["holder"]["command"].toString(), "watch");
    EXPECT_EQ ((int) result["holder"]["process"], (int) first->getPid());

    EXPECT_EQ (first->wait (120000), std::optional<int> (0)) << run.errFile.loadFileAsString();
}

TEST (WriterLock, AHolderKilledWhileWritingLeavesNothingStale)
{
    ConsoleRun run (slowFirstBlock());
    const auto image = run.addMainImage();

    auto first = run.start ({ "watch", run.packageFolder(), "--yes" });
    ASSERT_TRUE (kvltest::waitFor ([&] { return anyBlockStarted (run.device) || ! first->running(); }, 60000));
    ASSERT_TRUE (first->running());
    first->kill (SIGKILL);
    ASSERT_TRUE (first->wait (10000).has_value() || ! first->running());

    // At once, with no wait and no cleanup: the unit is written whole by the next one.
    const auto second = run.run ({ "update", run.packageFolder(), "--yes" });
    EXPECT_EQ (second.exitCode, std::optional<int> (0)) << second.out << second.err;
    expectMainImageInDevice (run.device, image);
}

TEST (WriterLock, CommandsThatOnlyAskAreNotRefusedWhileAnotherWrites)
{
    // The watch holds the units all along; this unit is up to date, so it
    // is asked and left, and the watch goes on waiting.
    VirtualDeviceOptions upToDate;
    upToDate.version = "1.05";
    upToDate.dateCode = 0x20250601;
    ConsoleRun run (upToDate);
    run.addMainImage();

    auto watch = run.start ({ "watch", run.packageFolder(), "--yes" });
    ASSERT_TRUE (kvltest::waitFor ([&] { return run.outFile.loadFileAsString().contains ("already up to date") || ! watch->running(); },
                                     60000)) << run.errFile.loadFileAsString();
    ASSERT_TRUE (watch->running());

    for (const auto& args : std::vector<std::vector<std::string>> { { "devices" }, { "check", run.packageFolder() }, { "history" } })
    {
        SecondConsole asking (run, args);
        const auto outcome = asking.finish();
        EXPECT_EQ (outcome.exitCode, std::optional<int> (0)) << args[0] << "\n" << outcome.out << outcome.err;
        EXPECT_FALSE (outcome.err.contains ("another updater")) << args[0] << "\n" << outcome.err;
    }
    EXPECT_TRUE (watch->running());
    EXPECT_EQ (reportsWithCommand (run.device, 8), 0);
}

TEST (WriterLock, ALockPlantedByAnotherUserIsRefusedAndNothingIsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting files of another user needs root";

    struct Case
    {
        const char* name;
        bool plantFolder;   // else the folder is ours and the lock file in it is not
    };

    for (const auto& c : { Case { "folder", true }, Case { "file", false } })
    {
        SCOPED_TRACE (c.name);
        ConsoleRun run;
        run.addMainImage();

        // What a user of another id could leave where the lock goes.
        const auto folder = juce::File (std::getenv ("XDG_RUNTIME_DIR")).getChildFile ("kvl330-updater");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto lockFile = folder.getChildFile ("writer.lock");
        ASSERT_TRUE (lockFile.replaceWithText ("program=kvl330-update\n"));
        if (c.plantFolder)
        {
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
            ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }
        else
        {
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
            ASSERT_EQ (::chmod (lockFile.getFullPathName().toRawUTF8(), 0666), 0);
            ASSERT_EQ (::chown (lockFile.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }

        const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
        EXPECT_EQ (outcome.exitCode, std::optional<int> (1)) << outcome.out << outcome.err;
        EXPECT_TRUE (outcome.err.contains ("Nothing was written")) << outcome.err;
        EXPECT_TRUE (run.device.receivedReports().empty());
        folder.deleteRecursively();
    }
}

TEST (WriterLock, WhatTheHolderWroteReachesTheTerminalOnlyAsShortPrintableText)
{
    ConsoleRun run;
    run.addMainImage();

    // This test process holds the lock, as any process of the user's could,
    // and has written terminal controls and a long name where the record goes.
    const auto folder = juce::File (std::getenv ("XDG_RUNTIME_DIR")).getChildFile ("kvl330-updater");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
    const int fd = ::open (folder.getChildFile ("writer.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
    const std::string record = "program=\x1b]0;title\x07\x1b[2Jkvl\rx\ncommand=" + std::string (500, 'w') + "\nprocess=-5\n";
    ASSERT_EQ (::write (fd, record.data(), record.size()), (ssize_t) record.size());

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    ::close (fd);

    EXPECT_EQ (outcome.exitCode, std::optional<int> (8)) << outcome.err;
    EXPECT_EQ (controlCharacterIn (outcome.err), std::nullopt) << outcome.err;
    const auto line = outcome.err.fromFirstOccurrenceOf ("error: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (line.contains ("another updater is using the KVL-330s: ]0;title[2Jkvlx w")) << line;
    EXPECT_LT (line.length(), 250) << line;
    EXPECT_FALSE (line.contains ("process")) << line;
    EXPECT_TRUE (run.device.receivedReports().empty());
}
