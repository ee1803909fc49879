// The location and creation of the log folder; where it lies on each system is
// the platform layer's to say.
#include "LogFolder.h"

#include "platform/ProgramStateFolder.h"

juce::File LogFolder::standardLocation()
{
    const auto path = programState::folderPath();
    return juce::File::isAbsolutePath (path) ? juce::File (juce::String::fromUTF8 (path.c_str())) : juce::File();
}

juce::File LogFolder::getChildFile (const juce::String& name) const
{
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}

bool LogFolder::prepare() const
{
    return folder != juce::File() && programState::makePrivateFolder (folder.getFullPathName().toStdString());
}
