// kvl330-update, the real program, against the real device library and a
// virtual KVL-330 in this process: a whole update leaves the image in the
// device byte for byte, each family of errors ends on its exit code and
// error ID, --json gives one parsable object per line, output into a pipe or
// file carries no terminal control characters, "devices" only asks, and a
// Ctrl+C while the device is written does not cut the update.
#include <gtest/gtest.h>

#include "console_run.h"
#include "lang/Catalogue.h"
#include "lang/FormatText.h"

#include <csignal>

using namespace console_run;

// The plain-text path from start to finish: the exit code is judged first, then the device's
// memory, then what the operator reads. The output goes to a file, so progress must appear as text
// lines.
TEST (ConsoleUpdate, MainImageWithYesLeavesTheImageInTheDeviceAndSaysDone)
{
    ConsoleRun run;
    const auto image = run.addMainImage();

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });

    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.out << outcome.err;
    expectMainImageInDevice (run.device, image);
    // Byte 1 of a report is its command number. Command 6 finishes an update, so it has to be the
    // last one the device received.
    EXPECT_EQ (run.device.receivedReports().back()[1], 6) << "the device was not finished";
    EXPECT_TRUE (outcome.out.contains ("Update Version: Ver. 1.05")) << outcome.out;
    EXPECT_TRUE (outcome.out.contains ("progress: 100%")) << outcome.out;
    EXPECT_TRUE (outcome.out.contains ("is now complete")) << outcome.out;

    // Written to a file, nothing of a terminal's bar is left in it.
    EXPECT_EQ (controlCharacterIn (outcome.out), std::nullopt);
    EXPECT_EQ (controlCharacterIn (outcome.err), std::nullopt);
}

// Uses a DSP package, so the JSON form and the second kind of image are covered in one run. The
// image is the only one in the folder, which is why total_bytes must equal its size.
TEST (ConsoleUpdate, JsonGivesOneObjectPerLineEndingOnTheResult)
{
    ConsoleRun run;
    const auto image = run.addDspImage (2);

    const auto outcome = run.run ({ "--json", "update", run.packageFolder(), "--yes" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.err;
    EXPECT_EQ (run.device.memory (246), image);
    EXPECT_EQ (controlCharacterIn (outcome.out), std::nullopt);

    const auto objects = jsonLines (outcome.out);
    // Also guards front() and back() below, which must not be called on an empty list.
    ASSERT_GE (objects.size(), 3u);
    EXPECT_EQ (objects.front()["event"].toString(), "package");
    EXPECT_EQ (objects.front()["kind"].toString(), "dsp");
    EXPECT_EQ ((juce::int64) objects.front()["total_bytes"], (juce::int64) image.size());

    // Starts below zero so that a first event of 0 percent passes the strict comparison. Each
    // later event must rise: 0, 40, 40 would fail at the third. With no progress event at all it
    // stays -1 and the check for 100 fails.
    int lastPercent = -1;
    for (const auto& object : objects)
        if (object["event"].toString() == "progress")
        {
            EXPECT_GT ((int) object["percent"], lastPercent);
            lastPercent = object["percent"];
        }
    EXPECT_EQ (lastPercent, 100);

    EXPECT_EQ (objects.back()["event"].toString(), "result");
    EXPECT_TRUE ((bool) objects.back()["ok"]);
    EXPECT_EQ ((int) objects.back()["status"], statusDone);
}

// One way for a run to fail and how it must end. errorForCommand maps a command number to the
// error the device answers it with: { 0, 1 } answers the state query with device error 1.
struct FailureCase
{
    const char* name;
    bool plugIn;
    bool withImage;
    std::map<int, int> errorForCommand;
    int exitCode;
    const char* errorId;
};

// Each row has a single fault, so the exit code can come from nothing else: the row without an
// image has its device plugged in, and the row without a device has an image. Device error 5 ends
// on 6 and not 5, because it counts as a failed exchange, like a wrong echo.
const FailureCase failureCases[] = {
    { "no_update_file",          true,  false, {},           3, "0x0E01" },
    { "not_connected",           false, true,  {},           4, "0x0E21" },
    { "device_error_1",          true,  true,  { { 0, 1 } }, 5, "0x0E31" },
    { "malformed_request_error", true,  true,  { { 0, 5 } }, 6, "0x0E41" },
};

struct ConsoleFailure : ::testing::TestWithParam<FailureCase> {};

// Runs "update" and then "check" on the same ConsoleRun, and both must end on the row's code. This
// works because the faults lie in the package, the connection or the state query, which a check
// meets as well. The loop at the end looks at the reports of both runs.
TEST_P (ConsoleFailure, EndsOnItsFamilysExitCodeNamingTheErrorId)
{
    const auto& c = GetParam();
    VirtualDeviceOptions options;
    options.errorForCommand = c.errorForCommand;
    ConsoleRun run (options, c.plugIn);
    if (c.withImage)
        run.addMainImage();

    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" });
    EXPECT_EQ (outcome.exitCode, std::optional<int> (c.exitCode)) << outcome.out << outcome.err;
    EXPECT_TRUE (outcome.err.contains (juce::String ("Error ID: ") + c.errorId)) << outcome.err;

    // The same in JSON form, as the last object.
    const auto json = run.run ({ "--json", "check", run.packageFolder() });
    const auto objects = jsonLines (json.out);
    ASSERT_FALSE (objects.empty());
    EXPECT_EQ (json.exitCode, std::optional<int> (c.exitCode));
    EXPECT_FALSE ((bool) objects.back()["ok"]);
    EXPECT_EQ (objects.back()["error_id"].toString(), c.errorId);
    // The code inside the last object must agree with the one the process returned, so a script
    // may rely on either.
    EXPECT_EQ ((int) objects.back()["exit_code"], c.exitCode);

    // Nothing was written.
    for (const auto& report : run.device.receivedReports())
        EXPECT_LE (report[1], 1) << "command " << (int) report[1] << " reached the device";
}

// The row's name becomes part of the test's name, where googletest accepts only letters, digits
// and underscores and wants each name to be unique.
INSTANTIATE_TEST_SUITE_P (Table, ConsoleFailure, ::testing::ValuesIn (failureCases),
                          [] (const auto& testParam) { return std::string (testParam.param.name); });

TEST (ConsoleUpdate, DevicesOnlyAsksAndWritesNothing)
{
    VirtualDeviceOptions options;
    options.version = "1.02";
    // The date is written as hexadecimal digits, so 0x20240101 is reported as "20240101" without
    // conversion to decimal.
    options.dateCode = 0x20240101;
    ConsoleRun run (options);

    const auto outcome = run.run ({ "--json", "devices" });
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.err;

    const auto objects = jsonLines (outcome.out);
    ASSERT_EQ (objects.size(), 2u);
    EXPECT_EQ (objects[0]["event"].toString(), "device");
    EXPECT_EQ (objects[0]["version"].toString(), "1.02");
    EXPECT_EQ (objects[0]["date_code"].toString(), "20240101");

    // The state query and the information query, nothing else.
    const auto reports = run.device.receivedReports();
    // Stops the test before the indexing below if a query is missing. A third report, even another
    // query, fails too.
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_EQ (reports[0][1], 0);
    EXPECT_EQ (reports[1][1], 1);
}

TEST (ConsoleUsage, MistakesAreUsageErrorsOnStandardError)
{
    // No device is plugged in, and the mistakes must still end on 2, ahead of the 4 that a missing
    // device gives.
    ConsoleRun run ({}, false);

    // The first entry is an empty list: the program started without arguments. The others cover
    // unknown words, surplus arguments, options given to the wrong command and values out of
    // range.
    for (const auto& args : std::vector<std::vector<std::string>> {
             {}, { "frobnicate" }, { "update", "a", "b" }, { "devices", "--yes" }, { "--language", "xx", "devices" },
             { "check", "--bogus" }, { "check", "--all" }, { "watch", "--all" }, { "update", "--force" },
             { "update", "--count", "3" }, { "watch", "--count", "0" }, { "watch", "--idle-timeout", "soon" },
             { "history", "--yes" } })
    {
        const auto outcome = run.run (args);
        // The empty list has no args[0] to print, hence the substitute text.
        EXPECT_EQ (outcome.exitCode, std::optional<int> (2)) << (args.empty() ? std::string ("(nothing)") : args[0]);
        EXPECT_TRUE (outcome.out.isEmpty());
        EXPECT_TRUE (outcome.err.contains ("kvl330-update: ")) << outcome.err;
    }

    const auto help = run.run ({ "--help" });
    EXPECT_EQ (help.exitCode, std::optional<int> (0));
    for (auto word : { "devices", "check", "update", "--all", "watch", "--count", "--idle-timeout", "--force", "--json",
                       "--yes", "exit codes" })
        EXPECT_TRUE (help.out.contains (word)) << word;

    // Asking for help or the version is no mistake, so both end on 0 with their text on standard
    // output.
    const auto version = run.run ({ "--version" });
    EXPECT_EQ (version.exitCode, std::optional<int> (0));
    EXPECT_TRUE (version.out.startsWith (juce::String ("kvl330-update ") + KVL_PROJECT_VERSION)) << version.out;
}

TEST (ConsoleUpdate, CheckOfAFolderThatIsNotThereSaysSoBesideTheErrorId)
{
    ConsoleRun run;
    // getChildFile only builds the path and creates nothing, so the folder really is absent.
    const auto missing = juce::File (run.packageFolder()).getChildFile ("not-there").getFullPathName();

    const auto outcome = run.run ({ "check", missing.toStdString() });
    // A missing folder and an empty one share the error ID 0x0E01; only the extra line with the
    // path tells them apart.
    EXPECT_EQ (outcome.exitCode, std::optional<int> (3)) << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("Error ID: 0x0E01")) << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("no such folder: " + missing)) << outcome.err;

    // A folder that is there but holds no update file is no missing folder.
    const auto empty = run.run ({ "check", run.packageFolder() });
    EXPECT_TRUE (empty.err.contains ("Error ID: 0x0E01")) << empty.err;
    EXPECT_FALSE (empty.err.contains ("no such folder")) << empty.err;
}

// The refusal is a usage error, 2, and its text names the option that would have let the run go
// on. The state and information queries, commands 0 and 1, may reach the device before it; nothing
// higher may.
TEST (ConsoleUpdate, WithoutYesAndWithoutATerminalItAsksNothingAndWritesNothing)
{
    ConsoleRun run;
    run.addMainImage();

    const auto outcome = run.run ({ "update", run.packageFolder() });
    EXPECT_EQ (outcome.exitCode, std::optional<int> (2));
    EXPECT_TRUE (outcome.err.contains ("--yes")) << outcome.err;
    for (const auto& report : run.device.receivedReports())
        EXPECT_LE (report[1], 1) << "command " << (int) report[1] << " reached the device";
}

// Once blocks are being written, an interrupt only brings a warning: the run goes on to the end
// and exits 0, not 130.
TEST (ConsoleUpdate, CtrlCWhileTheDeviceIsWrittenDoesNotCutTheUpdate)
{
    VirtualDeviceOptions options;
    // Slows each reply so that the update is still running when the signal arrives.
    options.replyDelayUs = 200;
    ConsoleRun run (options);
    const auto image = run.addMainImage();

    auto process = run.start ({ "update", run.packageFolder(), "--yes" });
    ASSERT_TRUE (kvltest::waitFor ([&]
    {
        const auto reports = run.device.receivedReports();
        // More than 200 reports is far beyond the two opening queries, so writing has begun. The
        // second condition ends the wait at once if the program has already stopped, instead of
        // using up the whole minute.
        return reports.size() > 200 || ! process->running();
    }, 60000));

    process->kill (SIGINT);
    const auto exitCode = process->wait (240000);

    EXPECT_EQ (exitCode, std::optional<int> (0)) << run.errFile.loadFileAsString();
    EXPECT_TRUE (run.errFile.loadFileAsString().contains ("half written")) << run.errFile.loadFileAsString();
    expectMainImageInDevice (run.device, image);
}

TEST (ConsoleUpdate, CtrlCBeforeWritingCancelsWithNothingWritten)
{
    // A device that never answers keeps the program in its first queries.
    VirtualDeviceOptions options;
    options.noReplyAt = 1;
    ConsoleRun run (options);
    run.addMainImage();

    auto process = run.start ({ "update", run.packageFolder(), "--yes" });
    // Waits until the first query has reached the device, so the signal arrives while the program
    // is waiting for a reply.
    ASSERT_TRUE (kvltest::waitFor ([&] { return ! run.device.receivedReports().empty() || ! process->running(); }, 30000));

    process->kill (SIGINT);
    // 130 is the shell's convention for a process ended by Ctrl+C: 128 plus SIGINT's number, 2.
    EXPECT_EQ (process->wait (20000), std::optional<int> (130));
    EXPECT_TRUE (run.errFile.loadFileAsString().contains ("nothing was written")) << run.errFile.loadFileAsString();
    // The unanswered query must be the only report: after the cancel it is neither repeated nor
    // followed by another.
    EXPECT_EQ (run.device.receivedReports().size(), 1u);
}

// With no device plugged in, "check" ends on the not-connected error, which gives a known text to
// compare. The language changes the sentence but neither the exit code nor the "Error ID" part.
TEST (ConsoleUpdate, LanguageOptionGivesTheCataloguesTexts)
{
    ConsoleRun run ({}, false);
    run.addMainImage();

    const auto outcome = run.run ({ "--language", "de", "check", run.packageFolder() });
    EXPECT_EQ (outcome.exitCode, std::optional<int> (4));

    // German is the catalogue's third language.
    const auto expected = formatText (textTables[txtNotConnected][2], "KVL-330");
    EXPECT_TRUE (outcome.err.contains (expected + " (Error ID: 0x0E21)")) << outcome.err;
}
