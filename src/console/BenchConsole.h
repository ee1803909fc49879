// The console's bench: several KVL-330s in one process, on one connection
// to the device library that routes each device's events to its own unit.
// "update --all" checks and writes every unit connected at the start, all at
// once; "watch" writes each unit as it is plugged in, never the same one
// twice in a row, until a count, an idle time or Ctrl+C ends it. Both end on
// a tally, and each returns the exit code. Each command checks the package
// once, at its start, and every unit writes that package: a file changed in
// the folder afterwards changes nothing of what is written. This class moves
// the units on; what the bench says is BenchOutput's, what the units ended
// as and the exit code BenchTally's.
#pragma once

#include "BenchOutput.h"
#include "BenchTally.h"
#include "BenchUnit.h"
#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "device/DeviceBench.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class BenchConsole : private DeviceWatcher
{
public:
    BenchConsole (const CommandLine& commandLine, ConsoleOutput& output);
    ~BenchConsole() override;

    int updateAll();
    int watch();

    /** Ctrl+C, on the message thread. */
    void interrupt()    { interrupted = true; }

private:
    // DeviceWatcher
    void deviceArrived() override;
    void deviceRemoved (int number) override;

    bool start();
    /** watch: says once per change that the folder changed since its check. */
    void noteFolderChange();
    /** Units for the connected devices not yet on the bench; watch leaves
        out those it updated that have not been unplugged since. */
    void addNewUnits();
    /** One step of the bench: moves each unit on and reports those that ended. */
    void step();
    void report (BenchUnit& unit);
    void drawProgress (bool force = false);
    bool anyWriting() const;
    /** Ctrl+C while units are written: refused unless every one has stalled. */
    bool stopOnInterrupt();
    /** The tally line and the exit code: the first failure's, else 130 when
        Ctrl+C ended the command, else 0. */
    int tally (bool endedByInterrupt = false);

    const CommandLine& options;
    BenchOutput display;
    DeviceBench link;
    std::shared_ptr<RunLog> log;
    juce::File packageFolder;
    /** The one check of the folder, at the command's start: every unit writes it. */
    std::shared_ptr<const package::CheckedPackage> checkedPackage;
    juce::String folderAsTold;      // watch: the folder's files when last told of

    bool watching = false;
    bool accepting = true;          // new units are taken
    bool writeWhenReady = false;    // watch: each unit is written once checked
    bool interrupted = false;
    bool arrivalPending = false;
    juce::uint32 lastActivityMs = 0;

    std::map<int, std::unique_ptr<BenchUnit>> units;   // by device number, while on the bench
    std::set<int> awaitingRemoval;                     // watch: updated, not yet unplugged
    BenchTally ended;                                  // the units that ended, in that order
};
