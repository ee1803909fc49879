// The Linux identity list: /etc/kvl330hid/devices, root's (IdentityFile.h).
#include "IdentityFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    constexpr const char* installedPath = "/etc/kvl330hid/devices";
    // A list is a few lines; anything much longer is not one.
    constexpr std::size_t maxListBytes = 64 * 1024;

    // Gives "/etc/kvl330hid" for "/etc/kvl330hid/devices", "/" for "/devices" and "." for a bare
    // "devices".
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr (0, slash);
    }

    // A list with a note but no identities: makeRealHidBackend() logs the note and then makes no
    // backend.
    IdentityList refused (const std::string& what, const std::string& why)
    {
        IdentityList list;
        list.notes.push_back (what + " " + why + "; no device is listed");
        return list;
    }
}

// Returns the first problem found, or an empty string if the entry may be used. Mode 0644 passes;
// 0664 is turned down for its group write bit.
std::string identityListEntryProblem (const struct stat& entry, uid_t owner, bool isFolder)
{
    if (isFolder ? ! S_ISDIR (entry.st_mode) : ! S_ISREG (entry.st_mode))
        return isFolder ? "is not a folder" : "is not a regular file";
    if (entry.st_uid != owner)
        return "is not owned by " + (owner == 0 ? std::string ("root") : "user " + std::to_string (owner));
    if ((entry.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "may be written by group or others";
    return {};
}

IdentityList readIdentityFile (const std::string& path, uid_t owner)
{
    const auto folder = folderOf (path);
    struct stat folderInfo {};

    // lstat does not follow a link, so a folder that is a symbolic link fails the folder check
    // below.
    if (::lstat (folder.c_str(), &folderInfo) != 0)
        return {};   // no folder, no list: the default
    // Whoever may write the folder could replace the file in it, so the folder must meet the same
    // ownership and mode rules.
    if (auto problem = identityListEntryProblem (folderInfo, owner, true); ! problem.empty())
        return refused (folder, problem);

    // Opened without following a link and checked through the open file, so
    // what was checked is what is read.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // A missing file, like a missing folder, is an ordinary state and leaves no note.
        if (errno == ENOENT)
            return {};
        if (errno == ELOOP)
            return refused (path, "is a symbolic link");
        return refused (path, std::string ("cannot be read (") + std::strerror (errno) + ")");
    }

    struct stat fileInfo {};
    std::string problem;
    // O_NONBLOCK kept the open from hanging on a FIFO; the check here then turns it away as not a
    // regular file.
    if (::fstat (fd, &fileInfo) != 0)
        problem = "cannot be examined";
    else
        problem = identityListEntryProblem (fileInfo, owner, false);
    if (problem.empty() && (std::size_t) fileInfo.st_size > maxListBytes)
        problem = "is longer than " + std::to_string (maxListBytes) + " bytes";

    std::string text;
    if (problem.empty())
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                problem = std::string ("cannot be read (") + std::strerror (errno) + ")";
                break;
            }
            if (n == 0)
                break;
            text.append (buffer, (std::size_t) n);
            // Checked again while reading, since the file may have grown after fstat. Exactly
            // 65536 bytes are still accepted.
            if (text.size() > maxListBytes)
            {
                problem = "is longer than " + std::to_string (maxListBytes) + " bytes";
                break;
            }
        }
    }
    ::close (fd);

    // Text read before a failure is dropped whole, so a partly read list never takes effect.
    if (! problem.empty())
        return refused (path, problem);

    auto list = parseIdentityList (text);
    for (auto& note : list.notes)
        note = path + " " + note;
    return list;
}

// Owner 0 is root: a list that belongs to another user is refused.
IdentityList readInstalledIdentities()
{
    return readIdentityFile (installedPath, 0);
}

const char* installedIdentityListPlace()
{
    return installedPath;
}
