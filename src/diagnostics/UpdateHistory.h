// The history of update attempts: one JSON object per line in history.jsonl
// in the log folder, the newest last, at most a thousand kept. A damaged line
// is passed over when reading; a folder that cannot be written only means
// that the attempt is not recorded.
#pragma once

#include "LogFolder.h"

#include <juce_core/juce_core.h>

#include <vector>

struct UpdateAttempt
{
    juce::Time time;                   // when the update was started
    int deviceNumber = -1;             // the device library's number of the unit; -1 when none
    juce::String deviceVersionBefore;  // "1.02", or empty when the device did not say
    juce::String deviceDateCode;       // the date code the device reported, as shown; empty when none
    juce::String updateVersion;        // "1.05"; empty for DSP images
    juce::String packageKind;          // "main image" or "DSP images"
    int status = 0;                    // the status word it ended on: 7 when done, else an error ID
    bool stopped = false;              // the user stopped it before its end (status: where it stood)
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

    /** Adds the attempt as the newest; false when it could not be written. */
    bool append (const UpdateAttempt& attempt) const;

    /** Every readable attempt, oldest first. */
    std::vector<UpdateAttempt> read() const;

    juce::File getFile() const   { return file; }

private:
    LogFolder folder;
    juce::File file;
    int maxEntries;
};
