// What a path may show in the log and the history: they go to the maker's
// support, so they name no user and no folder of the user's own. A path
// inside one of the kept folders (the program's and the device library's)
// stays whole, anything else is cut to its file name, and in what stays the
// home folder is written "~" (Linux) or "%USERPROFILE%" (Windows) and a
// folder named as the user "<user>".
#pragma once

#include <juce_core/juce_core.h>

class PathPrivacy
{
public:
    /** Home folder and user name are this user's unless given. */
    explicit PathPrivacy (juce::Array<juce::File> keptFolders = {},
                          juce::File homeFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                          juce::String userName = juce::SystemStats::getLogonName());

    /** The form of path that may be written down. */
    juce::String describe (const juce::File& path) const;

    /** Free text with the home folder and path parts named as the user replaced. */
    juce::String scrub (const juce::String& text) const;

    const juce::Array<juce::File>& getKeptFolders() const noexcept   { return keptFolders; }

private:
    juce::Array<juce::File> keptFolders;
    juce::String homePath;
    juce::String userName;
};
