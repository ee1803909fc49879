// The package check's file access, on the system's own calls.
#include "ImageFileAccess.h"
#include "platform/FileAccess.h"

#include <new>

namespace package
{
bool pathExists (const juce::File& file)
{
    return fileAccess::pathExists (file.getFullPathName().toStdString());
}

bool readRegularFile (const juce::File& file, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();

    if (file.getFullPathName().isEmpty() || maxBytes < 0)
        return false;

    try
    {
        // The buffer takes the full bound before the read, so memory use follows maxBytes and not
        // the file's length.
        bytes.resize ((size_t) maxBytes);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    const auto count = fileAccess::readRegularFile (file.getFullPathName().toStdString(), 0, bytes.data(), maxBytes);
    // Cut back to the bytes actually read; a negative count is a failure and leaves the buffer
    // empty.
    bytes.resize (count >= 0 ? (size_t) count : 0);
    return count >= 0;
}
}
