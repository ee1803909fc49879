// Linux: an advisory lock (flock) on the file serialises the writers of all
// processes; after taking it, a writer checks that the path still names the
// file it opened, since a rewrite renames a new file over the old one.
#include "SharedLineFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class LockedFile
{
public:
    explicit LockedFile (const std::string& path)
    {
        // A rewrite may replace the file between open and lock: try again on the new one.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            const int opened = ::open (path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);

            if (opened < 0)
                return;

            int locked;
            do
                locked = ::flock (opened, LOCK_EX);
            while (locked != 0 && errno == EINTR);

            struct stat mine, named;

            if (locked == 0 && ::fstat (opened, &mine) == 0 && ::stat (path.c_str(), &named) == 0
                && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            {
                fd = opened;
                size = mine.st_size;
            }
            else
            {
                ::close (opened);
            }
        }
    }

    ~LockedFile()
    {
        if (fd >= 0)
            ::close (fd);   // lets go of the lock too
    }

    LockedFile (const LockedFile&) = delete;
    LockedFile& operator= (const LockedFile&) = delete;

    bool isOpen() const noexcept   { return fd >= 0; }
    int descriptor() const noexcept { return fd; }
    off_t getSize() const noexcept { return size; }

private:
    int fd = -1;
    off_t size = 0;
};

bool writeAll (int fd, const std::string& bytes)
{
    size_t done = 0;

    while (done < bytes.size())
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return true;
}

bool readAll (int fd, off_t size, std::string& bytes)
{
    bytes.assign ((size_t) size, '\0');
    off_t done = 0;

    while (done < size)
    {
        const auto n = ::pread (fd, bytes.data() + done, (size_t) (size - done), done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return false;

        if (n == 0)
            break;

        done += n;
    }

    bytes.resize ((size_t) done);
    return true;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

/** A new name in a folder reaches the disk with the folder's own entry. */
void syncFolderOf (const std::string& path)
{
    const int dir = ::open (folderOf (path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
}

bool replaceWith (const std::string& path, const std::string& content)
{
    // Only the holder of the lock rewrites, so one temporary name will do.
    const auto temporary = path + ".new";
    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    const bool written = writeAll (fd, content) && ::fsync (fd) == 0;
    ::close (fd);

    if (! written || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return false;
    }

    syncFolderOf (path);
    return true;
}

bool appendLocked (const LockedFile& file, const std::string& path, const std::string& lines, bool durable)
{
    std::string bytes;

    // A last line cut short keeps its own line, and the new ones theirs.
    if (file.getSize() > 0)
    {
        char last = '\n';
        if (::pread (file.descriptor(), &last, 1, file.getSize() - 1) == 1 && last != '\n')
            bytes = "\n";
    }

    bytes += lines;

    if (! writeAll (file.descriptor(), bytes))
        return false;

    if (durable)
    {
        if (::fdatasync (file.descriptor()) != 0)
            return false;

        if (file.getSize() == 0)
            syncFolderOf (path);
    }

    return true;
}
}

bool sharedLineFile::append (const std::string& path, const std::string& lines, bool durable)
{
    const LockedFile file (path);
    return file.isOpen() && appendLocked (file, path, lines, durable);
}

bool sharedLineFile::appendOrReplace (const std::string& path, const std::string& lines,
                                      const Replacement& replacement, bool durable)
{
    const LockedFile file (path);

    if (! file.isOpen())
        return false;

    std::string content;

    if (! readAll (file.descriptor(), file.getSize(), content))
        return false;

    // A rewrite that fails (a full disk) appends instead: the line is kept.
    if (const auto replaced = replacement (content); replaced && replaceWith (path, *replaced))
        return true;

    return appendLocked (file, path, lines, durable);
}

std::string sharedLineFile::read (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return {};

    std::string bytes;
    struct stat info;

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || ! readAll (fd, info.st_size, bytes))
        bytes.clear();

    ::close (fd);
    return bytes;
}
