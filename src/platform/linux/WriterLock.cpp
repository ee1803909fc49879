// Linux: flock on a file in the user's runtime folder. The kernel drops the
// lock with the last descriptor, so a killed holder frees it at once; the
// descriptor is close-on-exec, so no child keeps it.
#include "WriterLock.h"
#include "ProgramStateFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct WriterLock::Native
{
    int fd = -1;
};

namespace
{
const char* const folderName = "kvl330-updater";
const char* const fileName = "writer.lock";

// The runtime folder the device library uses too, so that both follow one
// environment; without one, the state folder in the user's home.
std::string lockFolder()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return std::string (runtime) + "/" + folderName;

    return programState::folderPath();
}

// A folder that is ours alone; anything else (another user's folder
// planted under our name, a link, one open to others) is refused.
bool isOursAlone (const std::string& folder, std::string& why)
{
    struct stat info {};
    if (::lstat (folder.c_str(), &info) != 0)
    {
        why = "cannot use the folder " + folder + ": " + std::strerror (errno);
        return false;
    }

    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    {
        why = "the folder " + folder + " is not a folder private to this user";
        return false;
    }

    return true;
}

std::string readRecord (int fd)
{
    char buffer[512];
    const auto got = ::pread (fd, buffer, sizeof (buffer), 0);
    return got > 0 ? std::string (buffer, (size_t) got) : std::string();
}
}

WriterLock::WriterLock (const std::string& program, const std::string& command)
    : native (std::make_unique<Native>())
{
    const auto folder = lockFolder();
    if (folder.empty())
    {
        why = "no folder of this user's can hold the writer lock";
        return;
    }

    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        ::mkdir (runtime, 0700);
        ::mkdir (folder.c_str(), 0700);
    }
    else
    {
        programState::makePrivateFolder (folder);
    }

    if (! isOursAlone (folder, why))
        return;

    const auto path = folder + "/" + fileName;
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        why = "cannot open " + path + ": " + std::strerror (errno);
        return;
    }

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        why = path + " is not a file of this user's";
        return;
    }

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        if (error != EWOULDBLOCK)
        {
            ::close (fd);
            why = "cannot lock " + path + ": " + std::strerror (error);
            return;
        }

        takenByAnother = true;

        // The holder writes its record just after it took the lock.
        auto record = readRecord (fd);
        for (int attempt = 0; record.empty() && attempt < 20; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
            record = readRecord (fd);
        }

        otherHolder = parseRecord (record);
        ::close (fd);
        return;
    }

    native->fd = fd;
    held = true;

    const auto record = formatRecord ({ program, command, (long) ::getpid() });
    // Only the message of whoever is refused depends on it.
    if (::ftruncate (fd, 0) != 0 || ::pwrite (fd, record.data(), record.size(), 0) != (ssize_t) record.size())
        return;
}

WriterLock::~WriterLock()
{
    if (native->fd >= 0)
    {
        // Emptied first, so that nobody reads a record of a holder gone.
        [[maybe_unused]] const int emptied = ::ftruncate (native->fd, 0);
        ::close (native->fd);
    }
}
