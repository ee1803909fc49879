// Where the program keeps what it writes for the user's support (its logs
// and its update history): a folder of the user's own, by each system's
// convention. Windows: %LOCALAPPDATA%\KVL-330 Update Program; Linux:
// $XDG_STATE_HOME/kvl330-updater, by default ~/.local/state/kvl330-updater.
// JUCE-free; paths are UTF-8.
#pragma once

#include <string>

namespace programState
{
/** The folder's path, whether or not it exists yet; empty when the system
    names no per-user folder for it. */
std::string folderPath();

/** Creates path and its missing parents. On Linux each folder it creates is
    private to the user (0700), as is path itself when the user owns it.
    True when path is a folder afterwards. */
bool makePrivateFolder (const std::string& path);
}
