/*
 * Puts the bench's progress and results into words for the console and, for many of them, into a
 * named event with fields. BenchConsole decides what happens and calls in here at each turn; the
 * output object receives sentences through say and complain, events through event, and the live
 * progress block through unitLines. State kept between calls is small: whether to write without
 * asking, how many progress lines stand on the screen, and whether a refused interrupt was already
 * explained. mayAsk comes before confirm, and tally comes last because it closes the progress
 * block.
 */
#include "BenchOutput.h"

#include "ConsoleTexts.h"
#include "Question.h"
#include "lang/StatusMessages.h"
#include "platform/ConsoleText.h"
#include "status/StatusText.h"
#include "update/PackageFiles.h"
#include "update/UpdateEngine.h"

using consoleTexts::errorMessage;
using consoleTexts::object;
using consoleTexts::unitName;

namespace
{
// These strings are the result field of the unit event, so changing one changes what a reader of
// the events has to match. The switch has no default; pending leaves it and takes the return at
// the end.
const char* resultName (BenchUnit::Result result)
{
    switch (result)
    {
        case BenchUnit::Result::updated:    return "updated";
        case BenchUnit::Result::upToDate:   return "up_to_date";
        case BenchUnit::Result::failed:     return "failed";
        case BenchUnit::Result::notWritten: return "not_written";
        case BenchUnit::Result::pending:    break;
    }
    return "pending";
}

/** "1.02 -> 1.05", or what a DSP package writes. */
juce::String versionsText (const UpdateEngine::Facts& facts)
{
    // A unit whose version was not read shows as "? -> 1.05". For a package that is not a main
    // one, the right side names its kind instead of a version.
    const auto before = facts.deviceVersion.isNotEmpty() ? facts.deviceVersion : juce::String ("?");
    if (! package::isMainPackage (facts.packageFlags))
        return before + " -> " + package::packageKindText (facts.packageFlags);
    return before + " -> " + facts.fileVersion;
}
}

BenchOutput::BenchOutput (ConsoleOutput& output, bool writeWithoutAsking)
    : out (output), yes (writeWithoutAsking)
{
}

void BenchOutput::libraryNotStarted()
{
    out.complain ("error: the device library could not be started");
}

int BenchOutput::endOnError (int status, const juce::File& packageFolder)
{
    return consoleTexts::endOnError (out, status, packageFolder);
}

void BenchOutput::checking (const juce::File& folder, int units)
{
    out.say ("folder: " + folder.getFullPathName());
    out.say (juce::String (units) + " " + consoleTexts::modelName() + " connected: checking");
}

void BenchOutput::package (const juce::File& folder, const package::Package& found)
{
    const bool main = package::isMainPackage (found.packageFlags);
    out.say ("folder: " + folder.getFullPathName());
    out.say (juce::String ("package: ") + package::packageKindText (found.packageFlags)
             + (main ? ", " + versionLine (txtUpdateVersion, found.fileVersion) : juce::String()));
    // Without a main package, update_version is passed as a void var, not as an empty string, so
    // it cannot be taken for a version.
    out.event ("package", object ({ { "kind", main ? "main" : "dsp" },
                                    { "update_version", main ? juce::var (found.fileVersion) : juce::var() } }));
}

void BenchOutput::watching (int count, int idleTimeoutSeconds)
{
    // Zero means no such limit, as in the watch loop's own tests. A count of 5 and an idle time of
    // 60 give "Ctrl+C ends, or 5 updated, or 60 s with no unit"; the event carries both numbers
    // even when they are zero.
    juce::String ending = "Ctrl+C ends";
    if (count > 0)
        ending << ", or " << count << " updated";
    if (idleTimeoutSeconds > 0)
        ending << ", or " << idleTimeoutSeconds << " s with no unit";
    out.say ("watching for " + consoleTexts::modelName() + " units (" + ending + ")");
    out.event ("watching", object ({ { "count", count }, { "idle_timeout", idleTimeoutSeconds } }));
}

void BenchOutput::nothingWritten (bool interrupted)
{
    if (interrupted)
        out.complain (consoleTexts::cancelledNothingWritten());
    else
        out.say ("Nothing written.");
}

void BenchOutput::arrived (int deviceNumber)
{
    out.event ("arrived", object ({ { "device", deviceNumber } }));
}

void BenchOutput::removed (int deviceNumber)
{
    out.event ("removed", object ({ { "device", deviceNumber } }));
}

// Returns the sentence it said, so that the caller writes the same words to the log.
juce::String BenchOutput::folderChanged (const juce::File& folder)
{
    const juce::String said = "the folder changed since its check; every unit still gets the package announced";
    out.say (said);
    out.event ("folder_changed", object ({ { "folder", folder.getFullPathName() } }));
    return said;
}

void BenchOutput::writing (const BenchUnit& unit)
{
    out.say (unitName (unit.deviceNumber()) + ": writing " + juce::String (unit.totalBytes()) + " bytes, "
             + versionsText (unit.facts()));
    out.event ("writing", object ({ { "device", unit.deviceNumber() }, { "total_bytes", unit.totalBytes() } }));
}

// Called while the unit still exists, just before the bench erases it, as the facts and the time
// are read from it here. The status is used only for a failed unit.
void BenchOutput::ended (const BenchUnit& unit, BenchUnit::Result result, int status)
{
    const int number = unit.deviceNumber();
    const auto facts = unit.facts();
    const double seconds = unit.seconds();

    juce::String said = unitName (number) + ": ";
    switch (result)
    {
        case BenchUnit::Result::updated:
            said << versionsText (facts) << ", " << juce::String (seconds, 1) << " s, updated";
            break;
        case BenchUnit::Result::upToDate:
            said << facts.deviceVersion << ", date code " << dateCodeText (facts.deviceDateCode) << ", already up to date";
            break;
        case BenchUnit::Result::failed:
            // A unit that failed before its version was known leaves the versions out, rather than
            // showing "?" as versionsText would.
            said << (facts.deviceVersion.isNotEmpty() ? versionsText (facts) + ", " : juce::String())
                 << juce::String (seconds, 1) << " s, failed: " << errorMessage (status);
            break;
        // Both read "not written" on the console, while the event still tells them apart through
        // resultName.
        case BenchUnit::Result::notWritten:
        case BenchUnit::Result::pending:
            said << "not written";
            break;
    }

    if (result == BenchUnit::Result::failed)
        out.complain (said);
    else
        out.say (said);

    // The date code is left empty when no device version was read, so that no formatted date
    // stands for a value the unit never gave.
    auto fields = object ({ { "device", number }, { "result", resultName (result) },
                            { "device_version", facts.deviceVersion },
                            { "device_date_code", facts.deviceVersion.isNotEmpty() ? dateCodeText (facts.deviceDateCode) : juce::String() },
                            { "update_version", facts.fileVersion }, { "seconds", seconds } });
    if (result == BenchUnit::Result::failed)
    {
        // The var refers to a shared object, so properties set here are part of the fields sent
        // below. Only failed units carry these two.
        fields.getDynamicObject()->setProperty ("error_id", errorIdText (status));
        fields.getDynamicObject()->setProperty ("message", errorMessage (status));
    }
    out.event ("unit", fields);
}

// Runs at the end of every bench step, so it limits its own output: events go out on a changed
// percentage, and an empty block is sent just once.
void BenchOutput::progress (const Units& units, bool anyWriting, bool force)
{
    juce::StringArray lines;

    for (auto& [number, unit] : units)
    {
        // The cast cuts the fraction off, so 0.479 gives 47, and 100 appears only once the
        // progress reaches the end.
        const auto percent = juce::jlimit (0, 100, (int) (unit->progress() * 100.0));

        if (unit->isWriting() && out.isJson() && percent != unit->percentTold)
        {
            // Remembered in the unit itself, so each unit has its own last value and it goes away
            // with the unit. The map is const here, but the units its pointers lead to are not.
            unit->percentTold = percent;
            out.event ("progress", object ({ { "device", number }, { "percent", percent },
                                             { "bytes", (juce::int64) (unit->progress() * (double) unit->totalBytes()) },
                                             { "total_bytes", unit->totalBytes() } }));
        }

        const int width = 30;
        // Multiplied before dividing, as integer division of the percentage by 100 first would
        // give 0 up to the very end. 47 percent gives 47 * 30 / 100 = 14 marks and 16 dashes.
        const int filled = percent * width / 100;
        // The fixed paddings line the bars and percentages up under each other. A unit still being
        // checked has its line too, without a bar.
        lines.add (unitName (number).paddedRight (' ', 11)
                   + (unit->isWriting() ? "[" + juce::String::repeatedString ("#", filled)
                                              + juce::String::repeatedString ("-", width - filled) + "] "
                                              + juce::String (percent).paddedLeft (' ', 3) + "%  " + versionsText (unit->facts())
                                        : juce::String ("checking")));
    }

    // The lines show while units are written, and go once none is.
    if (anyWriting)
    {
        // The second argument is also true when the number of lines changed, as when a unit joins
        // or leaves the bench while others are written.
        out.unitLines (lines, force || lines.size() != linesDrawn);
        linesDrawn = lines.size();
    }
    else if (linesDrawn > 0)
    {
        // Sent once: with linesDrawn back at 0, later steps with nothing being written leave the
        // output alone.
        out.unitLines ({}, true);
        linesDrawn = 0;
    }
}

bool BenchOutput::mayAsk()
{
    // With yes there will be no question, so standard input need not be a terminal. Both commands
    // ask this first and end with the usage code on false, before the connection is started.
    if (yes || consoleText::isTerminal (stdin))
        return true;

    out.complain (consoleTexts::notATerminal());
    return false;
}

bool BenchOutput::confirm (const juce::String& what, const std::function<bool()>& interrupted)
{
    // No prompt is printed in this case, and the interrupted callback is not consulted; the
    // callers look at their own flag in their loops.
    if (yes)
        return true;

    out.complain (what + " Do not unplug a unit while it is written. [y/N]");
    return question::askYesNo (interrupted);
}

void BenchOutput::refuseInterrupt()
{
    // Each further Ctrl+C that is refused comes through here again, but the explanation is given
    // only once.
    if (! refusedOnce)
        out.complain ("Units are being written; stopping now would leave them half written. "
                      "The bench ends once they finish (a unit that makes no progress for "
                      + consoleTexts::stallTime (UpdateEngine::defaultStallLimitMs) + " can be stopped).");
    refusedOnce = true;
}

int BenchOutput::tally (const BenchTally& tally, int code)
{
    // The progress block is ended first, so that the tally line does not land in it. The code goes
    // into the event and is handed back unchanged, as the command's exit code.
    out.endUnitLines();
    out.say (tally.line());
    out.event ("result", tally.resultFields (code));
    return code;
}
