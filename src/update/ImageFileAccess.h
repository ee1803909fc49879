// The only places where the package check touches the file system directly:
// whether a path names anything, and reading a regular file with a bound on
// its length. Everything else works on the bytes these hand back.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace package
{
/** True when the path names anything at all (a file, a folder, a FIFO...). */
bool pathExists (const juce::File& file);

/** Reads at most maxBytes of a regular file into bytes. False when the path
    cannot be opened, is not a regular file, or a read fails; a FIFO or device
    node is never read, so it can neither block nor run on without end. */
bool readRegularFile (const juce::File& file, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes);
}
