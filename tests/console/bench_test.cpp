// kvl330-update's bench against the real device library and several virtual
// KVL-330s in this process: "update --all" writes every unit at once, one
// unit's failure stops none of the others and the exit code is the first
// failure's by device number; "watch" writes each unit as it arrives, skips
// one that is up to date, never writes a unit twice in a row, and ends on
// its count or its idle time with a tally.
#include <gtest/gtest.h>

#include "console_run.h"

#include <algorithm>

using namespace console_run;

namespace
{
std::vector<juce::var> eventsNamed (const std::vector<juce::var>& objects, const juce::String& name)
{
    std::vector<juce::var> found;
    std::copy_if (objects.begin(), objects.end(), std::back_inserter (found),
                  [&] (const juce::var& o) { return o["event"].toString() == name; });
    return found;
}

int finishReports (const VirtualDevice& device)
{
    const auto reports = device.receivedReports();
    return (int) std::count_if (reports.begin(), reports.end(), [] (const auto& r) { return r[0] == 0xF0 && r[1] == 6; });
}

bool anyBlockWritten (const VirtualDevice& device)
{
    const auto reports = device.receivedReports();
    return std::any_of (reports.begin(), reports.end(), [] (const auto& r) { return r[1] > 1; });
}

VirtualDeviceOptions upToDateUnit()
{
    VirtualDeviceOptions options;
    options.version = "1.05";
    options.dateCode = 0x20250601;   // the image's, as ConsoleRun::addMainImage makes it
    return options;
}

/** Units on the bench beside ConsoleRun's own device. */
struct MoreUnits
{
    explicit MoreUnits (std::vector<VirtualDeviceOptions> options)
    {
        for (auto& o : options)
        {
            units.push_back (std::make_unique<VirtualDevice> (o));
            EXPECT_TRUE (units.back()->plugIn());
        }
    }

    VirtualDevice& operator[] (size_t i)   { return *units[i]; }

    std::vector<std::unique_ptr<VirtualDevice>> units;
};
}

TEST (ConsoleBench, UpdateAllWritesEveryUnitAndOneFailureStopsNoOther)
{
    ConsoleRun run;
    const auto image = run.addMainImage();

    VirtualDeviceOptions checksumRefused;
    checksumRefused.errorForCommand = { { 4, 2 } };   // the first block's checksum: 0x0E33
    VirtualDeviceOptions strayEcho;
    strayEcho.wrongEchoAt = 6;                        // a reply for another target: 0x0E41
    MoreUnits more ({ upToDateUnit(), checksumRefused, strayEcho });

    const auto outcome = run.run ({ "--json", "update", "--all", run.packageFolder(), "--yes" });
    const auto objects = jsonLines (outcome.out);
    ASSERT_FALSE (objects.empty()) << outcome.err;

    // The good unit is whole, and the up-to-date one was not written.
    expectMainImageInDevice (run.device, image);
    EXPECT_EQ (finishReports (run.device), 1);
    EXPECT_FALSE (anyBlockWritten (more[0]));

    // Each unit ends on one event with its own device number and result.
    const auto units = eventsNamed (objects, "unit");
    ASSERT_EQ (units.size(), 4u) << outcome.out;
    std::map<juce::String, std::vector<int>> byResult;
    std::vector<std::pair<int, juce::String>> failures;
    for (const auto& unit : units)
    {
        byResult[unit["result"].toString()].push_back ((int) unit["device"]);
        if (unit["result"].toString() == "failed")
            failures.push_back ({ (int) unit["device"], unit["error_id"].toString() });
    }
    EXPECT_EQ (byResult["updated"].size(), 1u);
    EXPECT_EQ (byResult["up_to_date"].size(), 1u);
    ASSERT_EQ (failures.size(), 2u);

    std::set<int> numbers;
    for (const auto& unit : units)
        numbers.insert ((int) unit["device"]);
    EXPECT_EQ (numbers.size(), 4u) << "two units reported under one device number";

    // The code is the first failure's, by device number.
    std::sort (failures.begin(), failures.end());
    const int expected = failures.front().second == "0x0E33" ? 5 : 6;
    EXPECT_EQ (outcome.exitCode, std::optional<int> (expected)) << outcome.out;

    std::set<juce::String> ids { failures[0].second, failures[1].second };
    EXPECT_EQ (ids, (std::set<juce::String> { "0x0E33", "0x0E41" }));

    const auto& tally = objects.back();
    EXPECT_EQ (tally["event"].toString(), "result");
    EXPECT_EQ ((int) tally["updated"], 1);
    EXPECT_EQ ((int) tally["up_to_date"], 1);
    EXPECT_EQ (tally["failed"].size(), 2);
    EXPECT_EQ ((int) tally["exit_code"], expected);

    // Every progress event names its unit.
    for (const auto& progress : eventsNamed (objects, "progress"))
        EXPECT_TRUE (numbers.count ((int) progress["device"]) == 1) << juce::JSON::toString (progress, true);

    // The history names each attempt's device number and what the device reported.
    const auto history = run.run ({ "history" });
    for (const auto& unit : units)
        if (unit["result"].toString() != "up_to_date")
            EXPECT_TRUE (history.out.contains ("device " + unit["device"].toString() + "  1.02 -> 1.05")) << history.out;
    const auto log = run.logFile().loadFileAsString();
    for (const int number : numbers)
        EXPECT_TRUE (log.contains ("device " + juce::String (number) + ": device: version ")) << log;
}

TEST (ConsoleBench, UpdateAllWithNoUnitSaysNotConnected)
{
    ConsoleRun run ({}, false);
    run.addMainImage();

    const auto outcome = run.run ({ "update", "--all", run.packageFolder(), "--yes" });
    EXPECT_EQ (outcome.exitCode, std::optional<int> (4)) << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("0x0E21")) << outcome.err;
}

TEST (ConsoleBench, WatchWritesEachArrivalOnceAndEndsOnItsCount)
{
    ConsoleRun run ({}, false);
    const auto image = run.addMainImage();
    auto process = run.start ({ "--json", "watch", run.packageFolder(), "--yes", "--count", "2", "--idle-timeout", "60" });

    const auto unitEvents = [&] (const char* result)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (run.outFile.loadFileAsString()))
            n += line.contains ("\"event\": \"unit\"") && line.contains (juce::String ("\"result\": \"") + result + "\"") ? 1 : 0;
        return n;
    };

    // The first unit is written and stays plugged in.
    ASSERT_TRUE (run.device.plugIn());
    ASSERT_TRUE (kvltest::waitFor ([&] { return unitEvents ("updated") == 1 || ! process->running(); }, 120000))
        << run.errFile.loadFileAsString();
    expectMainImageInDevice (run.device, image);

    // An up-to-date unit arrives: it is checked, not written; the first one,
    // still plugged, is not written again on that arrival.
    VirtualDevice upToDate (upToDateUnit());
    ASSERT_TRUE (upToDate.plugIn());
    ASSERT_TRUE (kvltest::waitFor ([&] { return unitEvents ("up_to_date") == 1 || ! process->running(); }, 60000));
    EXPECT_FALSE (anyBlockWritten (upToDate));

    // The first unit, unplugged and plugged in again, is up to date now.
    run.device.unplug();
    ASSERT_TRUE (run.device.plugIn());
    ASSERT_TRUE (kvltest::waitFor ([&] { return unitEvents ("up_to_date") == 2 || ! process->running(); }, 60000));
    EXPECT_EQ (finishReports (run.device), 1) << "a unit was written twice";

    // A second new unit makes the count.
    VirtualDevice second;
    ASSERT_TRUE (second.plugIn());
    const auto exitCode = process->wait (120000);
    EXPECT_EQ (exitCode, std::optional<int> (0)) << run.errFile.loadFileAsString();
    expectMainImageInDevice (second, image);

    const auto objects = jsonLines (run.outFile.loadFileAsString());
    ASSERT_FALSE (objects.empty());
    const auto& tally = objects.back();
    EXPECT_EQ (tally["event"].toString(), "result");
    EXPECT_EQ ((int) tally["updated"], 2);
    EXPECT_EQ ((int) tally["up_to_date"], 2);
    EXPECT_EQ (tally["failed"].size(), 0);
    for (const auto& unit : eventsNamed (objects, "unit"))
        EXPECT_GE ((int) unit["device"], 0);
}

TEST (ConsoleBench, WatchEnds)
{
    struct Case
    {
        const char* name;
        bool goodPackage;
        bool plugIn;
        std::vector<std::string> options;
        int exitCode;
        const char* says;
    };

    const Case cases[] = {
        { "bad package, before any unit",      false, true,  { "--yes" },                          3, "0x0E01" },
        { "no --yes and no terminal",          true,  true,  {},                                   2, "--yes" },
        { "idle time with no unit",            true,  false, { "--yes", "--idle-timeout", "1" },   0, "" },
    };

    for (const auto& c : cases)
    {
        ConsoleRun run ({}, c.plugIn);
        if (c.goodPackage)
            run.addMainImage();

        std::vector<std::string> args { "watch", run.packageFolder() };
        args.insert (args.end(), c.options.begin(), c.options.end());

        const auto outcome = run.run (args, 60000);
        EXPECT_EQ (outcome.exitCode, std::optional<int> (c.exitCode)) << c.name << "\n" << outcome.out << outcome.err;
        EXPECT_TRUE (outcome.err.contains (c.says)) << c.name << "\n" << outcome.err;
        // A watch that does not start asks no device anything.
        if (c.plugIn)
            EXPECT_TRUE (run.device.receivedReports().empty()) << c.name;
        if (c.exitCode == 0)
            EXPECT_TRUE (outcome.out.contains ("updated: 0, up to date: 0, failed: 0")) << outcome.out;
    }
}
