// The history of update attempts: history.jsonl in the log folder, one JSON
// object per line, the newest last, at most a thousand attempts kept. An
// attempt is written when it starts writing the device, then at checkpoints
// while it writes (where the transfer stood), and once more when it ends;
// one that never got its end (a killed process, a lost power) reads back as
// interrupted, with where it stood. Several processes may write at once, and
// a damaged or cut-short line is passed over when reading; a folder that
// cannot be written only means that the attempt is not recorded. Files of
// earlier versions (end lines only) read as they did.
#pragma once

#include "LogFolder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class HeldMark;

/** Where a transfer stood at a checkpoint. */
struct TransferPoint
{
    int region = -1;                // 0 to 6: the region being written; -1 when not known
    juce::int64 regionSize = 0;     // its size in bytes
    juce::int64 blockOffset = 0;    // the block being written: the region's bytes before it are written
    juce::int64 bytesSent = 0;      // of the whole update
    juce::int64 totalBytes = 0;     // the whole update
    int status = 0;                 // the status word then
    juce::Time time;                // when the checkpoint was written

    bool isKnown() const noexcept   { return region >= 0; }

    /** "region 0, block offset 0x060000 of 0x090000, 400000 of 1966080 bytes sent" */
    juce::String describe() const;
};

struct UpdateAttempt
{
    juce::String id;                   // ties an attempt's lines together; empty in older files
    juce::Time time;                   // when the update was started
    int deviceNumber = -1;             // the device library's number of the unit; -1 when none
    juce::String deviceVersionBefore;  // "1.02", or empty when the device did not say
    juce::String deviceDateCode;       // the date code the device reported, as shown; empty when none
    juce::String updateVersion;        // "1.05"; empty for DSP images
    juce::String packageKind;          // "main image" or "DSP images"
    int status = 0;                    // the status word it ended on: 7 when done, else an error ID
    bool stopped = false;              // the user stopped it before its end (status: where it stood)
    bool interrupted = false;          // it never got its end: the process died while writing
    bool inProgress = false;           // no end yet, and the process writing it still runs
    TransferPoint stoodAt;             // where an interrupted attempt (or one in progress) stood last
    juce::int64 durationMs = 0;

    bool succeeded() const noexcept;

    /** "0x0E36" for an error ID, empty otherwise. */
    juce::String errorId() const;

    /** The line of history.jsonl, without its line break. */
    juce::String toJson() const;

    /** The attempt of one line; false for a line that is not one. */
    static bool fromJson (const juce::String& line, UpdateAttempt& attempt);
};

class UpdateHistory
{
public:
    static constexpr int defaultMaxEntries = 1000;

    explicit UpdateHistory (const LogFolder& folder = LogFolder(), int maxEntries = defaultMaxEntries);

    /** A new attempt's id. */
    static juce::String makeId();

    /** The attempt begins writing the device (attempt.id set): its first
        line, on the disk before this returns. */
    bool recordStart (const UpdateAttempt& attempt) const;

    /** Where the transfer of attempt id stands now. Not forced to the disk:
        a power loss may take the last few. */
    bool recordCheckpoint (const juce::String& id, const TransferPoint& point) const;

    /** The attempt has ended: its last line, on the disk before this returns.
        False when it could not be written. */
    bool append (const UpdateAttempt& attempt) const;

    /** What this process holds while attempt id writes the device, taken
        before its start is recorded: whoever reads the history meanwhile
        sees the attempt in progress, not interrupted. Null when the folder
        cannot be written. */
    std::unique_ptr<HeldMark> holdWhileWriting (const juce::String& id) const;

    /** Every readable attempt, oldest first. */
    std::vector<UpdateAttempt> read() const;

    /** Gives each interrupted attempt its end line (interrupted, where it
        stood), and returns those attempts: each to the one call, of whichever
        process, that wrote its end, for that run to write it into its log. */
    std::vector<UpdateAttempt> closeInterrupted() const;

    juce::File getFile() const   { return file; }

private:
    juce::File markFile (const juce::String& id) const;
    /** Appends an end line, trimming the file when it is full; alreadyEnded:
        another process wrote this attempt's end first, and nothing was added. */
    bool appendEnd (const UpdateAttempt& attempt, bool& alreadyEnded) const;

    LogFolder folder;
    juce::File file;
    int maxEntries;
};
