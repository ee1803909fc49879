// The program and the system it runs on, as the log's first lines and a
// support request need them: no machine or user name in it.
#pragma once

#include <juce_core/juce_core.h>

struct SystemDescription
{
    juce::String programVersion;   // e.g. "1.0.0"
    int programBits = 0;           // 32 or 64
    juce::String operatingSystem;  // e.g. "Windows 10" or "Linux"
    bool operatingSystem64Bit = false;

    /** This process and the system under it. */
    static SystemDescription ofThisProcess();

    /** One line, e.g. "KVL-330 Update Program 1.0.0 (64-bit) on Windows 10 (64-bit)". */
    juce::String toText() const;
};
