/*
 * Tests whether a path exists, and reads a stretch of a regular file into the caller's buffer,
 * answering with the bytes read or -1.
 */
#include "FileAccess.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool fileAccess::pathExists (const std::string& path)
{
    struct stat info;
    return ! path.empty() && ::stat (path.c_str(), &info) == 0;
}

std::int64_t fileAccess::readRegularFile (const std::string& path, std::int64_t offset,
                                          std::uint8_t* buffer, std::int64_t capacity)
{
    // Opened without blocking: a FIFO's open would wait for a writer.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;

    const std::unique_ptr<const int, void (*) (const int*)> closer (&fd, [] (const int* f) { ::close (*f); });
    struct stat info;

    // The open descriptor is examined, not the path, so the file checked is the file read.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || offset < 0 || capacity < 0)
        return -1;

    std::int64_t total = 0;

    while (total < capacity)
    {
        const auto n = ::pread (fd, buffer + total, static_cast<size_t> (capacity - total),
                                static_cast<off_t> (offset + total));
        // The end of the file is no error: the count is just smaller than capacity, or 0 when
        // offset lies past the end.
        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }

        total += n;
    }

    return total;
}
