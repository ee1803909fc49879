// JUCE's SHA-256 over bytes in memory; files are read whole through the
// platform's regular-file read, which never blocks on a FIFO.
#include "Sha256.h"

#include "platform/FileAccess.h"

#include <juce_cryptography/juce_cryptography.h>

#include <vector>

juce::String sha256::ofBytes (const void* data, size_t size)
{
    static const std::uint8_t none = 0;
    return juce::SHA256 (size > 0 ? data : &none, size).toHexString().toLowerCase();
}

juce::String sha256::ofFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (! fileAccess::pathExists (path))
        return {};

    // Read to the end, however the file's length changes meanwhile.
    std::vector<std::uint8_t> bytes ((size_t) juce::jmax<juce::int64> (file.getSize(), 0) + 1);
    std::int64_t total = 0;

    for (;;)
    {
        const auto read = fileAccess::readRegularFile (path, total, bytes.data() + total, (std::int64_t) bytes.size() - total);

        if (read < 0)
            return {};

        total += read;

        if (total < (std::int64_t) bytes.size())
            break;

        bytes.resize (bytes.size() * 2);
    }

    return ofBytes (bytes.data(), (size_t) total);
}
