// One of the seven transfer regions of an update package.
#pragma once

#include "status/StatusText.h"

#include <juce_core/juce_core.h>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum RegionState : int
{
    regionAbsent   = 0,   // not in the package
    regionChecked  = 1,   // file checked
    regionToWrite  = 2,
    regionUpToDate = 3
    // or the file error ID of the last check
};

/** A checked image file's bytes, shared by the regions cut from it. */
using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

/** A region as built is absent from the package, with no file, size, offsets
    or target: every region table starts so, and nothing else resets one. */
struct UpdateRegion
{
    juce::File file;
    ImageBytes bytes;   // what the check passed; fileOffset counts from here
    juce::int64 size = 0;
    juce::int64 fileOffset = 0;
    juce::int64 deviceAddress = 0;
    int state = regionAbsent;
    juce::uint8 targetId = 0;
};

constexpr int numRegions = 7;
using RegionTable = std::array<UpdateRegion, numRegions>;

/** A region's state in words; a file error left by the check is named by its ID. */
inline juce::String regionStateText (int state)
{
    switch (state)
    {
        case regionAbsent:   return "not in package";
        case regionChecked:  return "checked";
        case regionToWrite:  return "to write";
        case regionUpToDate: return "up to date";
        default:             return "error " + errorIdText (state);
    }
}
