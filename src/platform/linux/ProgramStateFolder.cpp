// Linux: the XDG base directory rule for state; a relative XDG_STATE_HOME is
// invalid there and is ignored. Folders are made 0700 as the rule asks.
#include "ProgramStateFolder.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string programState::folderPath()
{
    const char* stateHome = std::getenv ("XDG_STATE_HOME");

    if (stateHome != nullptr && stateHome[0] == '/')
        return std::string (stateHome) + "/kvl330-updater";

    std::string home;

    if (const char* value = std::getenv ("HOME"); value != nullptr && value[0] == '/')
        home = value;
    else if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        home = entry->pw_dir;

    if (home.empty() || home[0] != '/')
        return {};

    return home + "/.local/state/kvl330-updater";
}

bool programState::makePrivateFolder (const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;

    // Each missing folder from the root down, as mkdir -p -m 0700 would.
    for (size_t at = path.find ('/', 1);; at = path.find ('/', at + 1))
    {
        const auto part = path.substr (0, at);

        if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;

        if (at == std::string::npos)
            break;
    }

    struct stat info;

    if (::stat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;

    // A folder of ours that someone left open to others is closed again.
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
        ::chmod (path.c_str(), 0700);

    return ::access (path.c_str(), W_OK | X_OK) == 0;
}
