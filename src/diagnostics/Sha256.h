// SHA-256 checksums as lowercase hexadecimal text, the form makers publish
// beside their update files, so that an owner can compare the two.
#pragma once

#include <juce_core/juce_core.h>

namespace sha256
{
/** The checksum of size bytes at data. */
juce::String ofBytes (const void* data, size_t size);

/** The checksum of a regular file's contents; empty when it cannot be read
    (a FIFO or a device bearing the name is not read). */
juce::String ofFile (const juce::File& file);
}
