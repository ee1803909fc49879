// What a bench says: a line and an event per unit that starts writing or
// ends, the progress lines of the units on the bench, the one question
// before writing, the refusal of Ctrl+C while units are written, and the
// tally. It decides nothing about the units.
#pragma once

#include "BenchTally.h"
#include "BenchUnit.h"
#include "ConsoleOutput.h"
#include "update/PackageFiles.h"

#include <functional>
#include <map>
#include <memory>

class BenchOutput
{
public:
    using Units = std::map<int, std::unique_ptr<BenchUnit>>;

    BenchOutput (ConsoleOutput& output, bool writeWithoutAsking);

    void libraryNotStarted();
    /** The command ends on an error before any unit is written; its exit code. */
    int endOnError (int status, const juce::File& packageFolder);
    /** update --all: the folder, and the units found that are now checked. */
    void checking (const juce::File& folder, int units);
    /** watch: the folder and the package every unit will get. */
    void package (const juce::File& folder, const package::Package& found);
    /** watch: what ends it. */
    void watching (int count, int idleTimeoutSeconds);
    /** The answer was no, or Ctrl+C came first. */
    void nothingWritten (bool interrupted);
    void arrived (int deviceNumber);
    void removed (int deviceNumber);
    /** watch: the folder changed since its check; gives the line said, for the log. */
    juce::String folderChanged (const juce::File& folder);

    void writing (const BenchUnit& unit);
    /** The unit's end, as a line (on stderr for a failure) and an event. */
    void ended (const BenchUnit& unit, BenchUnit::Result result, int status);
    /** One line per unit while any is written; nothing once none is. */
    void progress (const Units& units, bool anyWriting, bool force = false);
    /** Whether the one question may be asked: --yes, or a terminal to ask on. */
    bool mayAsk();
    /** The question, unless --yes; false as well once interrupted() holds. */
    bool confirm (const juce::String& what, const std::function<bool()>& interrupted);
    /** Ctrl+C refused while units are written, said once per command. */
    void refuseInterrupt();
    /** The tally line and the JSON result; gives code back. */
    int tally (const BenchTally& tally, int code);

private:
    ConsoleOutput& out;
    const bool yes;
    int linesDrawn = 0;             // the progress lines on the terminal now
    bool refusedOnce = false;
};
