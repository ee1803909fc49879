// The console program run as a script runs it, for the tests of tests/console:
// a package folder, a virtual KVL-330 in this process, the program's own
// state folder (its log and history), and its output in two files.
#pragma once

#include "XSession.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

using kvltest::Process;
using kvltest::PrivateFolder;

namespace console_run
{
using Bytes = std::vector<std::uint8_t>;

struct Outcome
{
    std::optional<int> exitCode;
    juce::String out, err;
};

/** A package folder, a virtual KVL-330 and the console program beside them. */
struct ConsoleRun
{
    explicit ConsoleRun (VirtualDeviceOptions options = {}, bool plugIn = true)
        : device (options)
    {
        engine_harness::usePrivateRuntimeFolder();
        if (plugIn)
        {
            EXPECT_TRUE (device.plugIn());
        }
    }

    Bytes addMainImage (const char* version = "1.05", std::uint32_t dateCode = 0x20250601)
    {
        auto image = package::makeMainImage (version, dateCode, 42);
        package::writeImage (folder.path.getChildFile ("KVL330v105.bin"), image);
        return image;
    }

    Bytes addDspImage (int index)
    {
        auto image = package::makeDspImage (index, 7);
        package::writeImage (folder.path.getChildFile (package::dspImages[index].fileName), image);
        return image;
    }

    std::unique_ptr<Process> start (std::vector<std::string> args)
    {
        args.insert (args.begin(), kvltest::binDir().getChildFile ("kvl330-update").getFullPathName().toStdString());
        // No display is needed, and none is given; the log goes to a folder of the test's own.
        return std::make_unique<Process> (args, std::map<std::string, std::string> {
                                              { "DISPLAY", "" },
                                              { "XDG_STATE_HOME", stateHome.getFullPathName().toStdString() } },
                                          folder.path, outFile, errFile);
    }

    Outcome run (const std::vector<std::string>& args, int timeoutMs = 240000)
    {
        auto process = start (args);
        Outcome outcome;
        outcome.exitCode = process->wait (timeoutMs);
        outcome.out = outFile.loadFileAsString();
        outcome.err = errFile.loadFileAsString();
        return outcome;
    }

    std::string packageFolder() const   { return folder.path.getFullPathName().toStdString(); }

    PrivateFolder folder;
    VirtualDevice device;
    juce::File outFile = folder.path.getSiblingFile (folder.path.getFileName() + ".out");
    juce::File errFile = folder.path.getSiblingFile (folder.path.getFileName() + ".err");
    // Where the program keeps its log and history: $XDG_STATE_HOME/kvl330-updater.
    PrivateFolder stateFolder;
    juce::File stateHome = stateFolder.path;
    juce::File logFile() const      { return stateHome.getChildFile ("kvl330-updater/updater.log"); }
};

inline Bytes slice (const Bytes& image, size_t offset, size_t length)
{
    return Bytes (image.begin() + (long) offset, image.begin() + (long) (offset + length));
}

inline void expectMainImageInDevice (const VirtualDevice& device, const Bytes& image)
{
    EXPECT_TRUE (device.memory (241) == slice (image, 0x000000, 0x90000));
    EXPECT_TRUE (device.memory (242) == slice (image, 0x090000, 0x90000));
    EXPECT_TRUE (device.memory (243) == slice (image, 0x120000, 0xB0000));
    EXPECT_TRUE (device.memory (247) == slice (image, 0x1D0000, 0x10000));
}

/** The first byte that a pipe or a log file should never hold, if any. */
inline std::optional<int> controlCharacterIn (const juce::String& text)
{
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        if (const auto c = (unsigned char) *p; (c < 0x20 && c != '\n') || c == 0x7F)
            return c;
    return std::nullopt;
}

inline std::vector<juce::var> jsonLines (const juce::String& text)
{
    std::vector<juce::var> objects;
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
    {
        juce::var parsed;
        const auto result = juce::JSON::parse (line, parsed);
        EXPECT_TRUE (result.wasOk() && parsed.isObject()) << "not a JSON object: " << line;
        objects.push_back (parsed);
    }
    return objects;
}
}

