// What the Windows programs bind to, read from their PE headers with the
// cross toolchain's objdump: the updater imports the ten device-library
// functions by name from kvl330hid.dll and otherwise only Windows system
// DLLs (no compiler runtime to ship); our stand-in DLL exports exactly the
// ten names, undecorated.
#include "WineSession.h"

#include <gtest/gtest.h>

#include <set>

using namespace kvltest;

namespace
{
const std::set<std::string> deviceFunctions {
    "HID_Initialize", "HID_SetCallback", "HID_Start", "HID_Stop", "HID_Finalize",
    "HID_EnumHIDno", "HID_GetDeviceType", "HID_GetFirmwareVersion", "HID_Input", "HID_Write"
};

juce::StringArray objdumpLines (const juce::File& file)
{
    PrivateFolder folder;
    const auto out = folder.path.getChildFile ("objdump.out");
    Process objdump ({ "/usr/bin/x86_64-w64-mingw32-objdump", "-p", file.getFullPathName().toStdString() }, {}, {}, out);
    EXPECT_EQ (objdump.wait (60000), std::optional<int> (0)) << file.getFullPathName();
    return juce::StringArray::fromLines (out.loadFileAsString());
}

/** DLL name (lower case) -> names imported from it. */
std::map<std::string, std::set<std::string>> imports (const juce::File& file)
{
    std::map<std::string, std::set<std::string>> result;
    std::string current;
    bool inTable = false;

    for (auto& line : objdumpLines (file))
    {
        if (line.trim().startsWith ("DLL Name:"))
        {
            current = line.fromFirstOccurrenceOf ("DLL Name:", false, false).trim().toLowerCase().toStdString();
            result[current];
            inTable = false;
        }
        else if (! current.empty() && line.contains ("Hint/Ord"))
            inTable = true;
        else if (inTable && line.trim().isEmpty())
            inTable = false;
        else if (inTable)
        {
            auto tokens = juce::StringArray::fromTokens (line.trim(), false);
            tokens.removeEmptyStrings();
            if (tokens.size() >= 3)
                result[current].insert (tokens[2].toStdString());
        }
    }

    return result;
}

std::set<std::string> exports (const juce::File& file)
{
    std::set<std::string> names;
    bool inTable = false;

    for (auto& line : objdumpLines (file))
    {
        if (line.contains ("[Ordinal/Name Pointer] Table"))
            inTable = true;
        else if (inTable && line.trim().isEmpty())
            inTable = false;
        else if (inTable)
            names.insert (line.fromFirstOccurrenceOf ("]", false, false).trim().toStdString());
    }

    return names;
}
}

TEST (WindowsBinaries, TheUpdaterImportsTheTenFunctionsByNameAndOnlySystemDlls)
{
    const auto table = imports (windowsBinDir().getChildFile ("Kvl330UpdateProgram.exe"));
    ASSERT_EQ (table.count ("kvl330hid.dll"), 1u);
    EXPECT_EQ (table.at ("kvl330hid.dll"), deviceFunctions);

    // Every other import is a DLL that Windows itself has.
    const auto system32 = juce::File (wineEnvironment().at ("WINEPREFIX")).getChildFile ("drive_c/windows/system32");
    for (auto& [dll, names] : table)
        if (dll != "kvl330hid.dll")
            EXPECT_TRUE (system32.getChildFile (dll).existsAsFile()) << dll << " is not a Windows system DLL";
}

TEST (WindowsBinaries, OurDeviceLibraryExportsExactlyTheTenNames)
{
    EXPECT_EQ (exports (windowsBinDir().getChildFile ("kvl330hid.dll")), deviceFunctions);

    const auto table = imports (windowsBinDir().getChildFile ("kvl330hid.dll"));
    const auto system32 = juce::File (wineEnvironment().at ("WINEPREFIX")).getChildFile ("drive_c/windows/system32");
    for (auto& [dll, names] : table)
        EXPECT_TRUE (system32.getChildFile (dll).existsAsFile()) << dll << " is not a Windows system DLL";
}
