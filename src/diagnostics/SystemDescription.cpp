// The program's version comes from the project's one version number.
#include "SystemDescription.h"

#ifndef KVL_PROGRAM_VERSION
 #error "KVL_PROGRAM_VERSION is set by the build from the project's version"
#endif

SystemDescription SystemDescription::ofThisProcess()
{
    SystemDescription description;
    description.programVersion = KVL_PROGRAM_VERSION;
    // The width of this build, not of the system: pointers of 4 bytes give 32, of 8 bytes 64. A
    // 32-bit program on 64-bit Windows therefore reports 32 here and true for
    // operatingSystem64Bit.
    description.programBits = (int) sizeof (void*) * 8;
    description.operatingSystem = juce::SystemStats::getOperatingSystemName();
    description.operatingSystem64Bit = juce::SystemStats::isOperatingSystem64Bit();
    return description;
}

// The two widths stand apart in the line because they may differ.
juce::String SystemDescription::toText() const
{
    return "KVL-330 Update Program " + programVersion + " (" + juce::String (programBits) + "-bit) on "
         + operatingSystem + " (" + (operatingSystem64Bit ? "64" : "32") + "-bit)";
}
