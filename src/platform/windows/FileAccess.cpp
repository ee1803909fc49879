/*
 * Tests whether a path exists and reads a byte range of a disk file. Paths arrive as UTF-8 and are
 * widened first; an empty result counts as missing or as an error. A read returns the bytes it
 * got, or -1 on any failure.
 */
#include "FileAccess.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace
{
struct HandleCloser
{
    void operator() (HANDLE h) const     { CloseHandle (h); }
};
}

// True for folders too, since any attributes will do.
bool fileAccess::pathExists (const std::string& path)
{
    const auto wide = wideFromUtf8 (path);
    return ! wide.empty() && GetFileAttributesW (wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::int64_t fileAccess::readRegularFile (const std::string& path, std::int64_t offset,
                                          std::uint8_t* buffer, std::int64_t capacity)
{
    const auto wide = wideFromUtf8 (path);

    if (wide.empty() || offset < 0 || capacity < 0)
        return -1;

    const HANDLE raw = CreateFileW (wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (raw == INVALID_HANDLE_VALUE)
        return -1;

    // Owns the handle from here on, so each later return closes it.
    const std::unique_ptr<void, HandleCloser> file (raw);

    // A pipe or a console of an image's name opens without blocking, but a read could.
    if (GetFileType (raw) != FILE_TYPE_DISK)
        return -1;

    LARGE_INTEGER position;
    position.QuadPart = offset;

    // An offset past the end is accepted here; the first read then gets nothing and the result is
    // 0.
    if (! SetFilePointerEx (raw, position, nullptr, FILE_BEGIN))
        return -1;

    std::int64_t total = 0;

    while (total < capacity)
    {
        // Capping at 1 MiB keeps the cast to DWORD lossless: 2.5 MiB is asked for as 1, 1 and 0.5.
        const auto chunk = (DWORD) std::min<std::int64_t> (capacity - total, 1 << 20);
        DWORD got = 0;

        if (! ReadFile (raw, buffer + total, chunk, &got, nullptr))
            return -1;

        if (got == 0)
            break;

        total += got;
    }

    return total;
}
