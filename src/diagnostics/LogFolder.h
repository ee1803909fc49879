// The folder that holds the program's run log and update history: the
// user's own state folder of the program by default, another one for tests.
// It is made only when something is first written there.
#pragma once

#include <juce_core/juce_core.h>

class LogFolder
{
public:
    /** Windows: %LOCALAPPDATA%\KVL-330 Update Program; Linux:
        $XDG_STATE_HOME/kvl330-updater, by default ~/.local/state/kvl330-updater.
        A null File when the system names no such folder. */
    static juce::File standardLocation();

    LogFolder() : LogFolder (standardLocation()) {}
    explicit LogFolder (const juce::File& location) : folder (location) {}

    const juce::File& getFolder() const noexcept   { return folder; }
    juce::File getChildFile (const juce::String& name) const;

    /** Makes the folder if it is missing (private to the user on Linux).
        True when it is a folder that can be written to. */
    bool prepare() const;

private:
    juce::File folder;
};
