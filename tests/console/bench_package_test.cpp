// The package a bench command checks at its start is the one every unit gets:
// kvl330-update's "watch" and "update --all" against the real device library
// and virtual KVL-330s, while the package folder changes under them (the image
// replaced by another valid one under its name, a newer one added beside it,
// the image cut short while a unit is written). Each unit's memory must hold
// the checked image byte for byte, and the line must go on as if nothing
// happened; a watch says once that the folder changed. Also how Ctrl+C ends
// a watch.
#include <gtest/gtest.h>

#include "console_run.h"

#include <csignal>
#include <filesystem>

using namespace console_run;

namespace
{
enum class FolderChange { replaced, addedBeside, truncated };

struct ChangeCase
{
    const char* name;
    FolderChange change;
};

const ChangeCase folderChanges[] = {
    { "image replaced by another under its name", FolderChange::replaced },
    { "a newer image added beside it",            FolderChange::addedBeside },
    { "image cut to half its size",               FolderChange::truncated },
};

const char* checkedName = "KVL330v107.bin";

/** The image the command checks: 1.07, as the operator confirms it. */
Bytes addCheckedImage (ConsoleRun& run)
{
    auto image = package::makeMainImage ("1.07", 0x20250601, 42);
    EXPECT_TRUE (package::writeImage (run.folder.path.getChildFile (checkedName), image));
    return image;
}

/** What the folder does after the check: each leaves a valid 1.08 or a bad 1.07 there. */
void changeFolder (FolderChange change, const juce::File& folder)
{
    const auto newer = package::makeMainImage ("1.08", 0x20251201, 77);

    switch (change)
    {
        case FolderChange::replaced:
            ASSERT_TRUE (package::writeImage (folder.getChildFile (checkedName), newer));
            break;
        case FolderChange::addedBeside:
            ASSERT_TRUE (package::writeImage (folder.getChildFile ("KVL330v108.bin"), newer));
            break;
        case FolderChange::truncated:
            std::filesystem::resize_file (folder.getChildFile (checkedName).getFullPathName().toStdString(),
                                          (std::uintmax_t) package::mainImageLength / 2);
            break;
    }
}

bool outputHas (const ConsoleRun& run, const juce::String& event)
{
    return run.outFile.loadFileAsString().contains ("\"event\": \"" + event + "\"");
}

int unitsEnded (const ConsoleRun& run)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (run.outFile.loadFileAsString()))
        n += line.contains ("\"event\": \"unit\"") ? 1 : 0;
    return n;
}

void expectTwoUpdated (const ConsoleRun& run, const char* name)
{
    const auto objects = jsonLines (run.outFile.loadFileAsString());
    ASSERT_FALSE (objects.empty()) << name;
    const auto& tally = objects.back();
    EXPECT_EQ (tally["event"].toString(), "result") << name;
    EXPECT_EQ ((int) tally["updated"], 2) << name << "\n" << run.outFile.loadFileAsString();
    EXPECT_EQ (tally["failed"].size(), 0) << name << "\n" << run.errFile.loadFileAsString();
}
}

TEST (ConsoleBenchPackage, WatchWritesTheAnnouncedPackageToEveryUnitWhateverTheFolderDoes)
{
    for (const auto& c : folderChanges)
    {
        SCOPED_TRACE (c.name);
        // The first unit answers slowly, so that it is still being written
        // when the image is cut short.
        VirtualDeviceOptions slow;
        slow.replyDelayUs = 200;
        ConsoleRun run (slow, false);
        const auto checked = addCheckedImage (run);

        auto process = run.start ({ "--json", "watch", run.packageFolder(), "--yes", "--count", "2", "--idle-timeout", "120" });
        ASSERT_TRUE (kvltest::waitFor ([&] { return outputHas (run, "watching") || ! process->running(); }, 60000))
            << run.errFile.loadFileAsString();
        ASSERT_TRUE (run.device.plugIn());

        if (c.change == FolderChange::truncated)
        {
            ASSERT_TRUE (kvltest::waitFor ([&] { return outputHas (run, "writing") || ! process->running(); }, 60000));
            changeFolder (c.change, run.folder.path);
            EXPECT_EQ (unitsEnded (run), 0) << "the first unit ended before the image was cut";
        }

        ASSERT_TRUE (kvltest::waitFor ([&] { return unitsEnded (run) == 1 || ! process->running(); }, 120000))
            << run.errFile.loadFileAsString();
        if (c.change != FolderChange::truncated)
            changeFolder (c.change, run.folder.path);

        VirtualDevice second;
        ASSERT_TRUE (second.plugIn());
        const auto exitCode = process->wait (240000);

        EXPECT_EQ (exitCode, std::optional<int> (0)) << run.errFile.loadFileAsString();
        expectMainImageInDevice (run.device, checked);
        expectMainImageInDevice (second, checked);
        expectTwoUpdated (run, c.name);
        // The operator hears of the change, once, at the next unit.
        EXPECT_EQ (run.outFile.loadFileAsString().indexOf ("\"event\": \"folder_changed\""),
                   run.outFile.loadFileAsString().lastIndexOf ("\"event\": \"folder_changed\""));
        EXPECT_TRUE (outputHas (run, "folder_changed")) << run.outFile.loadFileAsString();
    }
}

TEST (ConsoleBenchPackage, UpdateAllWritesThePackageCheckedAtItsStartToALateUnit)
{
    for (const auto& c : folderChanges)
    {
        SCOPED_TRACE (c.name);
        // The first unit's state query is answered late: a second unit
        // plugged in meanwhile joins the check, after the folder changed.
        VirtualDeviceOptions slowCheck;
        FaultRule late;
        late.kind = RequestKind::stateQuery;
        late.fault = ReplyFault::late;
        late.lateMs = 3000;
        slowCheck.faults.push_back (late);
        ConsoleRun run (slowCheck);
        const auto checked = addCheckedImage (run);

        auto process = run.start ({ "--json", "update", "--all", run.packageFolder(), "--yes" });
        ASSERT_TRUE (kvltest::waitFor ([&] { return outputHas (run, "arrived") || ! process->running(); }, 60000))
            << run.errFile.loadFileAsString();
        changeFolder (c.change, run.folder.path);

        VirtualDevice second;
        ASSERT_TRUE (second.plugIn());
        const auto exitCode = process->wait (240000);

        EXPECT_EQ (exitCode, std::optional<int> (0)) << run.errFile.loadFileAsString();
        expectMainImageInDevice (run.device, checked);
        expectMainImageInDevice (second, checked);
        expectTwoUpdated (run, c.name);
    }
}

TEST (ConsoleBenchPackage, CtrlCThatEndsAWatchExits130UnlessAUnitFailed)
{
    struct Case
    {
        const char* name;
        bool unitFirst;
        std::map<int, int> deviceErrors;
        int exitCode;
    };

    const Case cases[] = {
        { "before any unit",          false, {},           130 },
        { "after a unit was updated", true,  {},           130 },
        { "after a unit failed",      true,  { { 4, 2 } }, 5 },   // 0x0E33: its own code wins
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VirtualDeviceOptions options;
        options.errorForCommand = c.deviceErrors;
        ConsoleRun run (options, false);
        addCheckedImage (run);

        auto process = run.start ({ "--json", "watch", run.packageFolder(), "--yes" });
        ASSERT_TRUE (kvltest::waitFor ([&] { return outputHas (run, "watching") || ! process->running(); }, 60000))
            << run.errFile.loadFileAsString();

        if (c.unitFirst)
        {
            ASSERT_TRUE (run.device.plugIn());
            ASSERT_TRUE (kvltest::waitFor ([&] { return unitsEnded (run) == 1 || ! process->running(); }, 120000));
        }

        ASSERT_TRUE (process->running());
        process->kill (SIGINT);
        EXPECT_EQ (process->wait (30000), std::optional<int> (c.exitCode)) << run.errFile.loadFileAsString();

        const auto objects = jsonLines (run.outFile.loadFileAsString());
        ASSERT_FALSE (objects.empty());
        EXPECT_EQ (objects.back()["event"].toString(), "result");
        EXPECT_EQ ((int) objects.back()["exit_code"], c.exitCode) << "the tally and the exit code disagree";
        EXPECT_FALSE (outputHas (run, "folder_changed")) << "the folder did not change";
    }
}
