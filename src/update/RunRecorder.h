// Writes down what one run of a front end did, for the owner and the maker's
// support: the run log (the device library actually loaded, every package
// file with its checksums, the device's versions, each step, and where a
// failed update ended) and the history of each update attempt: its start
// when it begins writing the device, checkpoints of where the transfer stands
// (at each region's start, at each block's, and at least every few seconds
// while the transfer moves), and its end. A new log first notes the attempts
// that an earlier run left interrupted. It follows
// the engine as a listener on the message thread, so the worker never waits
// for it, and a log that cannot be written changes nothing of the update.
#pragma once

#include "diagnostics/RunLog.h"
#include "diagnostics/UpdateHistory.h"
#include "update/UpdateEngine.h"

#include <array>
#include <memory>

class HeldMark;

class RunRecorder : private UpdateEngine::Listener,
                    private juce::Timer
{
public:
    /** frontEnd names the program part that runs, e.g. "window" or "console update". */
    RunRecorder (UpdateEngine& engine, const juce::String& frontEnd, const LogFolder& folder = LogFolder());
    /** One unit of a bench: its lines go to the bench's log, each headed by
        the unit's device number. */
    RunRecorder (UpdateEngine& engine, std::shared_ptr<RunLog> benchLog, const LogFolder& folder = LogFolder());
    ~RunRecorder() override;

    /** A log with the run's header lines (front end, device library) and the
        attempts an earlier run left interrupted; for the units of a bench. */
    static std::shared_ptr<RunLog> openLog (const juce::String& frontEnd, const LogFolder& folder = LogFolder());

    /** The language the texts are shown in, at the start and at each change. */
    void noteLanguage (const juce::String& languageName);

    const RunLog& getLog() const noexcept   { return *log; }

private:
    // UpdateEngine::Listener
    void packageScanned (int status) override;
    void deviceAnswered() override;
    void statusChanged (int status) override;
    void regionChanged (int region) override;
    // Timer: the checkpoints within a region
    void timerCallback() override;

    RunRecorder (UpdateEngine& engine, std::shared_ptr<RunLog> log, const LogFolder& folder, bool onBench);

    void note (const juce::String& line);
    void recordEnd (int status);
    UpdateAttempt attemptFacts() const;
    void recordAttempt (int status, bool stopped = false);
    void recordStart();
    void recordCheckpoint (bool whenMoved);
    TransferPoint whereTheTransferStands() const;

    UpdateEngine& engine;
    std::shared_ptr<RunLog> log;
    juce::String linePrefix;   // "device 3: " on a bench
    UpdateHistory history;

    int lastStatus = -1;
    bool scanRecorded = false;
    bool attemptRecorded = false;
    juce::Time scanTime;
    juce::uint32 writingStartMs = 0;
    juce::String deviceVersionBefore;
    juce::String deviceDateCode;
    int deviceNumber = -1;

    // The attempt while it writes the device.
    juce::String attemptId;
    std::unique_ptr<HeldMark> writingMark;
    std::array<juce::int64, numRegions> regionSizes {};
    TransferPoint lastCheckpoint;
    juce::uint32 lastCheckpointMs = 0;
};
