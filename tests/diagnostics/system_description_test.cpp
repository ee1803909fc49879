// The program and system line of the log: the project's version, the
// process's bitness, the system's name.
#include <gtest/gtest.h>

#include "diagnostics/SystemDescription.h"

namespace
{
/** The version in project() of the top CMakeLists.txt. */
juce::String projectVersion()
{
    const auto text = juce::File (KVL_SOURCE_DIR).getChildFile ("CMakeLists.txt").loadFileAsString();
    return text.fromFirstOccurrenceOf ("project(Kvl330UpdateProgram VERSION ", false, false).upToFirstOccurrenceOf (" ", false, false);
}

TEST (SystemDescription, NamesTheProgramsVersionAndBitnessAndTheSystem)
{
    const auto system = SystemDescription::ofThisProcess();
    ASSERT_TRUE (projectVersion().isNotEmpty());
    EXPECT_EQ (system.programVersion, projectVersion());
    EXPECT_EQ (system.programBits, (int) sizeof (void*) * 8);
    EXPECT_EQ (system.operatingSystem, juce::SystemStats::getOperatingSystemName());

    const auto text = system.toText();
    EXPECT_EQ (text, "KVL-330 Update Program " + projectVersion() + " (" + juce::String (sizeof (void*) * 8) + "-bit) on "
                     + juce::SystemStats::getOperatingSystemName()
                     + (juce::SystemStats::isOperatingSystem64Bit() ? " (64-bit)" : " (32-bit)"));
    EXPECT_FALSE (text.contains (juce::SystemStats::getComputerName()) && juce::SystemStats::getComputerName().isNotEmpty());
}
}
