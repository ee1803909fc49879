// One KVL-330 on the console's bench: an engine of its own, bound to its
// device number on the bench's one connection, and its own record in the run
// log and the history. It is given the package the bench checked once, checks
// the device, writes when told, and says how it ended; the bench reads it on
// the message thread.
#pragma once

#include "update/RunRecorder.h"
#include "update/UpdateEngine.h"

#include <memory>

class BenchUnit : private UpdateEngine::Listener
{
public:
    enum class Result
    {
        pending,     // still checking, ready, or being written
        updated,
        upToDate,    // at the package's version and date code: not written
        failed,      // an error ID: see status()
        notWritten   // left before writing (a "no", Ctrl+C, or the bench's end)
    };

    /** package: the bench's one check, shared by every unit; it is all this unit writes. */
    BenchUnit (DeviceBench& bench, int deviceNumber, std::shared_ptr<const package::CheckedPackage> package,
               std::shared_ptr<RunLog> log);
    ~BenchUnit() override;

    int deviceNumber() const noexcept   { return number; }

    /** The window's OK with the bench's package: the device queries. */
    void check();
    bool isChecking() const;
    bool isReady() const;
    /** The device reports the package's version and date code (a main package only). */
    bool isUpToDate() const;

    void write();
    bool isWriting() const;
    /** Whether stopping now would cut a transfer that still makes progress. */
    bool wouldCutTransfer() const       { return engine.closeWouldCutTransfer(); }

    /** Ends the unit without writing (or, for a stalled transfer, stops it). */
    void leave (Result why);

    Result result() const;
    /** The status word: an error ID once failed. */
    int status() const                  { return engine.getStatus(); }
    /** The error ID of a failed unit; queries that ended with no answer are "no reply". */
    int failureStatus() const           { return isError (status()) ? status() : (int) errNoReply; }
    double progress() const             { return engine.getProgress().load(); }
    juce::int64 totalBytes() const      { return engine.getTotalBytes(); }
    UpdateEngine::Facts facts() const   { return engine.getFacts(); }
    /** Seconds since the writing began, or since the check when nothing was written. */
    double seconds() const;

    /** The percent last told to a script, so that each is told once. */
    int percentTold = -1;
    /** The device went away while the unit was on the bench. */
    bool wasUnplugged = false;

private:
    // UpdateEngine::Listener: ready only once every listener has heard the
    // device's answer, so that its record holds the versions it reported.
    void deviceAnswered() override      { answered = true; }

    const int number;
    const std::shared_ptr<const package::CheckedPackage> checkedPackage;
    UpdateEngine engine;
    std::unique_ptr<RunRecorder> recorder;
    Result leftAs = Result::pending;
    bool writing = false;
    bool answered = false;
    juce::uint32 startMs = 0;
    juce::uint32 endMs = 0;
};
