// Builds update images with pseudo-random contents: the package checker's
// make commands, the tests and the benchmarks use it to get images that pass
// (or, after a change, fail) the updater's own checks.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace package
{
/** A 2 MiB main image carrying version (four characters, written as given)
    at 0x1D0000 and dateCode big-endian at 0x1DFFFC, sealed with its CRC. */
std::vector<std::uint8_t> makeMainImage (const juce::String& version, std::uint32_t dateCode, std::uint32_t seed = 1);

/** Stores the CRC of all but the last two bytes in the last two, low byte first. */
void sealMainImage (std::vector<std::uint8_t>& image);

/** A DSP image of the right length for dspIndex (0 prog, 1 data, 2 cymbal). */
std::vector<std::uint8_t> makeDspImage (int dspIndex, std::uint32_t seed = 1);

bool writeImage (const juce::File& file, const std::vector<std::uint8_t>& bytes);
}
