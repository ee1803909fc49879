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

/** The system DLLs of the build's bitness in the prefix. A prefix made where
    32-bit code cannot run has no 32-bit system; its 64-bit one has the same
    DLL names, which is all that is compared. */
juce::File systemDlls()
{
    const auto windows = juce::File (wineEnvironment().at ("WINEPREFIX")).getChildFile ("drive_c/windows");
    const auto own = windows.getChildFile (KVL_WINDOWS_SYSTEM_DIR);
    return own.getChildFile ("kernel32.dll").existsAsFile() ? own : windows.getChildFile ("system32");
}

/** Path inside the zip -> size, for every file of dist/NAME.zip. */
std::map<std::string, juce::int64> zipContents (const juce::String& name)
{
    std::map<std::string, juce::int64> files;
    juce::ZipFile zip (juce::File (KVL_DIST_DIR).getChildFile (name + ".zip"));
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (auto* entry = zip.getEntry (i); ! entry->filename.endsWithChar ('/'))
            files[entry->filename.toStdString()] = entry->uncompressedSize;
    return files;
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

// The owner's zip holds the updater alone (the maker's DLL is the owner's);
// the demo zip adds our DLL, the virtual device and a demo image. What is in
// them is the build's own files, and the README names the zip's bitness.
TEST (WindowsBinaries, TheZipsHoldTheBuildsProgramsAndAReadmeOfTheirBitness)
{
    const juce::String arch = KVL_WINDOWS_ARCH;
    const auto size = [] (const char* name) { return windowsBinDir().getChildFile (name).getSize(); };
    const auto license = juce::File (KVL_SOURCE_DIR).getChildFile ("LICENSE").getSize();

    const auto user = "kvl330-updater-windows-" + arch;
    const auto userFiles = zipContents (user);
    const auto in = [] (const juce::String& folder, const char* name) { return (folder + "/" + name).toStdString(); };
    ASSERT_EQ (userFiles.size(), 3u);
    EXPECT_EQ (userFiles.at (in (user, "Kvl330UpdateProgram.exe")), size ("Kvl330UpdateProgram.exe"));
    EXPECT_EQ (userFiles.at (in (user, "LICENSE")), license);
    EXPECT_EQ (userFiles.count (in (user, "README.txt")), 1u);

    const auto demo = user + "-demo";
    const auto demoFiles = zipContents (demo);
    ASSERT_EQ (demoFiles.size(), 7u);
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330hid.dll", "kvl330-virtual.exe" })
        EXPECT_EQ (demoFiles.at (in (demo, name)), size (name)) << name;
    EXPECT_EQ (demoFiles.at (in (demo, "KVL330v105.bin")), 0x200000);
    for (auto name : { "LICENSE", "README.txt", "demo.bat" })
        EXPECT_EQ (demoFiles.count (in (demo, name)), 1u) << name;

    juce::ZipFile zip (juce::File (KVL_DIST_DIR).getChildFile (user + ".zip"));
    const auto* entry = zip.getEntry (in (user, "README.txt"));
    ASSERT_NE (entry, nullptr);
    std::unique_ptr<juce::InputStream> readme (zip.createStreamForEntry (*entry));
    ASSERT_NE (readme, nullptr);
    const auto text = readme->readEntireStreamAsString();
    EXPECT_TRUE (text.contains (arch == "x86" ? "32-bit" : "64-bit")) << text;
    EXPECT_FALSE (text.contains ("@")) << "a placeholder is left in the README";
}
