// What a bench's units ended as, in the order they ended: the counts, the
// tally line and the command's exit code. It says nothing itself.
#pragma once

#include "BenchUnit.h"

#include <juce_core/juce_core.h>

#include <vector>

class BenchTally
{
public:
    void add (int deviceNumber, BenchUnit::Result result, int status);

    int count (BenchUnit::Result result) const;
    /** The first failure's code (by device number, or in the order the units
        ended), else 130 when Ctrl+C ended the command, else 0. */
    int exitCode (bool byDeviceNumber, bool endedByInterrupt) const;
    /** "updated: 2, up to date: 0, failed: 1 (device 3 0x0E36)". */
    juce::String line() const;
    /** The result's fields for the JSON result, with the exit code given. */
    juce::var resultFields (int code) const;

private:
    struct Ended
    {
        int deviceNumber;
        BenchUnit::Result result;
        int status;
    };

    std::vector<Ended> ended;   // in the order they ended
};
