// Linux: the mark is an flock on its file, which the kernel lets go of with
// the process's last descriptor however the process ends.
#include "HeldMark.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct HeldMark::Lock
{
    int fd = -1;
};

HeldMark::HeldMark (const std::string& markPath) : path (markPath)
{
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return;
    }

    lock = std::make_unique<Lock>();
    lock->fd = fd;
}

HeldMark::~HeldMark()
{
    if (lock != nullptr)
    {
        // Removed while still locked, so that no one takes it for abandoned meanwhile.
        ::unlink (path.c_str());
        ::close (lock->fd);
    }
}

bool HeldMark::isHeld() const noexcept
{
    return lock != nullptr;
}

namespace
{
/** -1: no such mark; 0: nobody holds it; 1: held. */
int probe (const std::string& path, bool removeIfFree)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return -1;

    int held = 0;

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK ? 1 : 0;
    else if (removeIfFree)
        ::unlink (path.c_str());

    ::close (fd);
    return held;
}
}

bool HeldMark::isHeldByAnyone (const std::string& path)
{
    return probe (path, false) == 1;
}

bool HeldMark::removeAbandoned (const std::string& path)
{
    return probe (path, true) != 1;
}
