// POSIX form of the package check's file access.
#include "ImageFileAccess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace package
{
bool pathExists (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty()
        && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool readRegularFile (const juce::File& file, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();

    if (file.getFullPathName().isEmpty() || maxBytes < 0)
        return false;

    // Non-blocking, so that opening a FIFO of that name cannot stall the caller.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info;
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    if (ok)
    {
        try
        {
            bytes.resize ((size_t) maxBytes);
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
        }
    }

    size_t total = 0;

    while (ok && total < bytes.size())
    {
        const auto n = ::read (fd, bytes.data() + total, bytes.size() - total);

        if (n == 0)
            break;

        if (n < 0)
        {
            if (errno != EINTR)
                ok = false;
            continue;
        }

        total += (size_t) n;
    }

    ::close (fd);
    bytes.resize (ok ? total : 0);
    return ok;
}
}
