// The file-system calls of the package scan: an existence test and a bounded
// read that touches regular files only, so that a FIFO or a device that bears
// an image's name can never stall the program. Paths are UTF-8. JUCE-free.
#pragma once

#include <cstdint>
#include <string>

namespace fileAccess
{
/** True when the path names anything at all (a file, a folder, a FIFO...). */
bool pathExists (const std::string& path);

/** Reads up to capacity bytes from offset of a regular file: the count read,
    or -1 when the path is not a regular file or cannot be read. */
std::int64_t readRegularFile (const std::string& path, std::int64_t offset,
                              std::uint8_t* buffer, std::int64_t capacity);
}
