// What the Windows programs are and bind to, read from their PE headers with
// the cross toolchain's objdump: every program is built for its build's
// machine; the updater imports the ten device-library functions by name from
// kvl330hid.dll and otherwise only Windows system DLLs (no compiler runtime
// to ship); our stand-in DLL exports exactly the ten names, undecorated (on
// 32-bit, a C library's names carry no leading underscore or @size there).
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
    Process objdump ({ KVL_WINDOWS_OBJDUMP, "-p", file.getFullPathName().toStdString() }, {}, {}, out);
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

/** The system DLLs of the build's bitness in the prefix. */
juce::File systemDlls()
{
    return juce::File (wineEnvironment().at ("WINEPREFIX")).getChildFile ("drive_c/windows").getChildFile (KVL_WINDOWS_SYSTEM_DIR);
}
}

TEST (WindowsBinaries, EveryProgramIsBuiltForItsMachine)
{
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330hid.dll", "kvl330-virtual.exe", "kvl330-image.exe" })
    {
        const auto format = objdumpLines (windowsBinDir().getChildFile (name))
                                .joinIntoString ("\n").fromFirstOccurrenceOf ("file format ", false, false)
                                .upToFirstOccurrenceOf ("\n", false, false).trim();
        EXPECT_EQ (format, KVL_WINDOWS_MACHINE) << name;
    }
}

TEST (WindowsBinaries, TheUpdaterImportsTheTenFunctionsByNameAndOnlySystemDlls)
{
    const auto table = imports (windowsBinDir().getChildFile ("Kvl330UpdateProgram.exe"));
    ASSERT_EQ (table.count ("kvl330hid.dll"), 1u);
    EXPECT_EQ (table.at ("kvl330hid.dll"), deviceFunctions);

    // Every other import is a DLL that Windows itself has.
    for (auto& [dll, names] : table)
    {
        if (dll == "kvl330hid.dll")
            continue;
        EXPECT_TRUE (systemDlls().getChildFile (dll).existsAsFile()) << dll << " is not a Windows system DLL";
    }
}

TEST (WindowsBinaries, OurDeviceLibraryExportsExactlyTheTenNames)
{
    EXPECT_EQ (exports (windowsBinDir().getChildFile ("kvl330hid.dll")), deviceFunctions);

    const auto table = imports (windowsBinDir().getChildFile ("kvl330hid.dll"));
    for (auto& [dll, names] : table)
        EXPECT_TRUE (systemDlls().getChildFile (dll).existsAsFile()) << dll << " is not a Windows system DLL";
}
