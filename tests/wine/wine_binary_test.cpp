// What the Windows programs are and bind to, read from their PE headers with
// the cross toolchain's objdump: every program is built for its build's
// machine; the updater imports the ten device-library functions by name from
// kvl330hid.dll and otherwise only Windows system DLLs (no compiler runtime
// to ship); every shipped program imports directly only KnownDLLs, which
// Windows takes from System32 alone, and the device library; our stand-in
// DLL exports exactly the ten names, undecorated (on 32-bit, a C library's
// names carry no leading underscore or @size there).
// Every shipped program carries a manifest, a version resource and the
// project's icon, read back from its resource table.
#include "PeFile.h"
#include "PeImportSlots.h"
#include "PeResources.h"
#include "WineSession.h"

#include <gtest/gtest.h>

#include <algorithm>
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

/** The bytes of one entry of dist/NAME.zip; empty when it has none of that name. */
juce::MemoryBlock zipEntry (const juce::String& name, const std::string& path)
{
    juce::MemoryBlock bytes;
    juce::ZipFile zip (juce::File (KVL_DIST_DIR).getChildFile (name + ".zip"));
    if (const auto* entry = zip.getEntry (juce::String (path)))
        if (std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (*entry)); stream != nullptr)
            stream->readIntoMemoryBlock (bytes);
    return bytes;
}

juce::String zipText (const juce::String& name, const std::string& path)
{
    return zipEntry (name, path).toString();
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
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330hid.dll", "kvl330-virtual.exe",
                       "kvl330-image.exe" })
    {
        const auto format = objdumpLines (windowsBinDir().getChildFile (name))
                                .joinIntoString ("\n").fromFirstOccurrenceOf ("file format ", false, false)
                                .upToFirstOccurrenceOf ("\n", false, false).trim();
        EXPECT_EQ (format, KVL_WINDOWS_MACHINE) << name;
    }
}

TEST (WindowsBinaries, TheUpdaterImportsTheTenFunctionsByNameAndOnlySystemDlls)
{
    // The window binds the library through its import table; the console
    // binds it at run time, so that it starts without it.
    for (auto program : { "Kvl330UpdateProgram.exe", "kvl330-update.exe" })
    {
        const auto table = imports (windowsBinDir().getChildFile (program));
        if (juce::String (program) == "kvl330-update.exe")
        {
            EXPECT_EQ (table.count ("kvl330hid.dll"), 0u) << program;
        }
        else
        {
            ASSERT_EQ (table.count ("kvl330hid.dll"), 1u) << program;
            EXPECT_EQ (table.at ("kvl330hid.dll"), deviceFunctions) << program;
        }

        // Every other import is a DLL that Windows itself has.
        for (auto& [dll, names] : table)
        {
            if (dll == "kvl330hid.dll")
                continue;
            EXPECT_TRUE (systemDlls().getChildFile (dll).existsAsFile()) << program << ": " << dll
                                                                          << " is not a Windows system DLL";
        }
    }
}

// Any other DLL would be looked for in the program's own folder first, where
// a download may have put one of that name; those are delay-loaded from
// System32 (src/platform/DllSearch.h). The KnownDLLs of Windows 7 to 11.
TEST (WindowsBinaries, EveryShippedProgramImportsOnlyKnownDllsAndTheDeviceLibrary)
{
    const std::set<std::string> knownDlls {
        "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll", "ole32.dll",
        "oleaut32.dll", "comdlg32.dll", "imm32.dll", "msvcrt.dll", "ws2_32.dll", "setupapi.dll", "sechost.dll",
        "rpcrt4.dll", "combase.dll", "gdiplus.dll", "psapi.dll", "normaliz.dll",
    };

    for (auto program : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330-virtual.exe", "kvl330-image.exe" })
    {
        const auto table = imports (windowsBinDir().getChildFile (program));
        EXPECT_FALSE (table.empty()) << program;
        for (auto& [dll, names] : table)
            EXPECT_TRUE (knownDlls.count (dll) != 0 || dll == "kvl330hid.dll")
                << program << " imports " << dll << ", which Windows looks for beside the program first";
    }
}

// A call through an import slot that nothing fills lands at address 0
// before main, on any PC: every slot the code uses is either filled by the
// loader or starts at the delay-load thunk that fills it.
TEST (WindowsBinaries, EveryImportSlotTheCodeUsesIsFilledBeforeItsFirstCall)
{
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330-image.exe", "kvl330-virtual.exe", "kvl330hid.dll" })
    {
        const PeFile pe (windowsBinDir().getChildFile (name));
        ASSERT_EQ (pe.error(), "") << name;
        std::vector<ImportSlot> slots;
        try
        {
            slots = usedImportSlots (pe);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << name << ": " << e.what();
            continue;
        }

        EXPECT_FALSE (slots.empty()) << name << ": no import slot found in its code";
        for (auto& slot : slots)
        {
            if (slot.sound())
                continue;
            if (slot.valueInFile == 0)
                ADD_FAILURE() << name << ": the slot of " << slot.function
                              << " is 0 in the file and no import descriptor fills it: its first call jumps to address 0";
            else
                ADD_FAILURE() << name << ": the slot of " << slot.function << " holds 0x" << std::hex << slot.valueInFile
                              << ", which is not its own delay-load thunk";
        }

        // JUCE's millisecond counter is delay-loaded: the check saw the delay slots too.
        if (juce::String (name).endsWith (".exe") && juce::String (name) != "kvl330-virtual.exe")
        {
            const auto timeGetTime = std::find_if (slots.begin(), slots.end(), [] (auto& s) { return s.function == "timeGetTime"; });
            ASSERT_NE (timeGetTime, slots.end()) << name << ": no use of timeGetTime's slot found";
            EXPECT_FALSE (timeGetTime->coveredByDescriptor) << name << ": winmm.dll is imported at start";
        }
    }
}

// A console program gets its console, and a shell waits for it; the window
// program starts apart from any console.
TEST (WindowsBinaries, TheConsoleUpdaterIsAConsoleProgramAndTheWindowOneIsNot)
{
    const auto subsystem = [] (const char* name)
    {
        for (const auto& line : objdumpLines (windowsBinDir().getChildFile (name)))
            if (line.startsWith ("Subsystem"))
                return line.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        return juce::String();
    };

    EXPECT_EQ (subsystem ("kvl330-update.exe"), "Windows CUI");
    EXPECT_EQ (subsystem ("Kvl330UpdateProgram.exe"), "Windows GUI");
}

TEST (WindowsBinaries, OurDeviceLibraryExportsExactlyTheTenNames)
{
    EXPECT_EQ (exports (windowsBinDir().getChildFile ("kvl330hid.dll")), deviceFunctions);

    const auto table = imports (windowsBinDir().getChildFile ("kvl330hid.dll"));
    for (auto& [dll, names] : table)
        EXPECT_TRUE (systemDlls().getChildFile (dll).existsAsFile()) << dll << " is not a Windows system DLL";
}

// The owner's zip holds the two updaters alone (the maker's DLL is the owner's),
// the licence and the third-party notices; the demo zip adds our DLL, the
// virtual device and a demo image. The programs in them are byte for byte
// what the build shipped (BUILD/shipped: signed when it was given a
// certificate), every entry carries one time (the commit's) and the names are
// sorted, so that two builds of one commit give the same zip. The README
// names the zip's bitness and says how an owner checks and starts it.
TEST (WindowsBinaries, TheZipsHoldTheBuildsProgramsAndAReadmeOfTheirBitness)
{
    const juce::String arch = KVL_WINDOWS_ARCH;
    const auto shipped = windowsBinDir().getSiblingFile ("shipped");
    const auto in = [] (const juce::String& folder, const char* name) { return (folder + "/" + name).toStdString(); };

    const auto user = "kvl330-updater-windows-" + arch;
    const auto demo = user + "-demo";
    const auto userFiles = zipContents (user);
    const auto demoFiles = zipContents (demo);
    ASSERT_EQ (userFiles.size(), 5u);
    ASSERT_EQ (demoFiles.size(), 9u);
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "LICENSE", "README.txt", "THIRD-PARTY-NOTICES.txt" })
        EXPECT_EQ (userFiles.count (in (user, name)), 1u) << name;
    for (auto name : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330hid.dll", "kvl330-virtual.exe", "LICENSE",
                       "README.txt", "THIRD-PARTY-NOTICES.txt", "demo.bat" })
        EXPECT_EQ (demoFiles.count (in (demo, name)), 1u) << name;
    EXPECT_EQ (demoFiles.at (in (demo, "KVL330v105.bin")), 0x200000);

    juce::MemoryBlock license;
    ASSERT_TRUE (juce::File (KVL_SOURCE_DIR).getChildFile ("LICENSE").loadFileAsData (license));
    for (const auto& [zipName, names] : { std::pair<juce::String, std::vector<const char*>> {
                                              user, { "Kvl330UpdateProgram.exe", "kvl330-update.exe" } },
                                          { demo, { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330hid.dll",
                                                    "kvl330-virtual.exe" } } })
    {
        SCOPED_TRACE (zipName);
        for (auto name : names)
        {
            juce::MemoryBlock built;
            ASSERT_TRUE (shipped.getChildFile (name).loadFileAsData (built)) << name;
            EXPECT_TRUE (zipEntry (zipName, in (zipName, name)) == built) << name << " is not what the build shipped";
        }
        EXPECT_TRUE (zipEntry (zipName, in (zipName, "LICENSE")) == license);

        juce::ZipFile zip (juce::File (KVL_DIST_DIR).getChildFile (zipName + ".zip"));
        juce::StringArray order;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            order.add (zip.getEntry (i)->filename);
            EXPECT_EQ (zip.getEntry (i)->fileTime, zip.getEntry (0)->fileTime) << zip.getEntry (i)->filename;
        }
        auto sorted = order;
        sorted.sort (false);
        EXPECT_EQ (order, sorted);
    }

    const auto userReadme = zipText (user, in (user, "README.txt"));
    const auto demoReadme = zipText (demo, in (demo, "README.txt"));
    EXPECT_TRUE (userReadme.contains (arch == "x86" ? "32-bit" : "64-bit")) << userReadme;

    // Both READMEs: extract before starting; what SmartScreen shows and when
    // to go on; where the source is, and the licence.
    for (const auto& text : { userReadme, demoReadme })
    {
        EXPECT_FALSE (text.contains ("@")) << "a placeholder is left in the README";
        for (auto phrase : { "Extract All", "Windows protected your PC", "More info", "Run anyway",
                             "certutil -hashfile", "SHA256", "source code", "GNU General Public License version 3",
                             "THIRD-PARTY-NOTICES.txt" })
            EXPECT_TRUE (text.contains (phrase)) << "no \"" << phrase << "\" in\n" << text;
        for (const auto& line : juce::StringArray::fromLines (text))
            EXPECT_LE (line.length(), 78) << line;
    }

    // Every error ID the program can show has its row, and the rows say
    // where the log for support lies; the text stays readable in Notepad.
    for (const char* id : { "0x0E01", "0x0E02", "0x0E03", "0x0E04", "0x0E05", "0x0E11", "0x0E21", "0x0E31",
                            "0x0E32", "0x0E33", "0x0E34", "0x0E35", "0x0E36", "0x0E37", "0x0E41" })
        EXPECT_TRUE (userReadme.contains (juce::String ("\n") + id + "  ")) << id << " has no row in the README";
    EXPECT_TRUE (userReadme.contains ("%LOCALAPPDATA%\\KVL-330 Update Program\\updater.log"));

    // The same notices in both, with the licence of each library built in.
    const auto notices = zipText (user, in (user, "THIRD-PARTY-NOTICES.txt"));
    EXPECT_EQ (notices, zipText (demo, in (demo, "THIRD-PARTY-NOTICES.txt")));
    for (auto part : { "JUCE", "GPL-3", "libpng", "libjpeg-turbo", "hidapi", "zlib", "MinGW-w64", "winpthreads",
                       "GCC RUNTIME LIBRARY EXCEPTION" })
        EXPECT_TRUE (notices.contains (part)) << part << " is not in THIRD-PARTY-NOTICES.txt";
}

namespace
{
struct ShippedProgram
{
    const char* file;
    const char* description;
};

const ShippedProgram shippedPrograms[] = {
    { "Kvl330UpdateProgram.exe", "KVL-330 Update Program" },
    { "kvl330-update.exe", "KVL-330 Update Program (console)" },
    { "kvl330-virtual.exe", "Virtual KVL-330 for tests and demos" },
    { "kvl330-image.exe", "KVL-330 update image checker and maker" },
};

/** Every element of xml and below with that tag name, whatever its namespace prefix. */
void collect (const juce::XmlElement& xml, const juce::String& name, std::vector<const juce::XmlElement*>& found)
{
    if (xml.getTagNameWithoutNamespace() == name)
        found.push_back (&xml);
    for (auto* child : xml.getChildIterator())
        collect (*child, name, found);
}

std::vector<const juce::XmlElement*> elements (const juce::XmlElement& xml, const juce::String& name)
{
    std::vector<const juce::XmlElement*> found;
    collect (xml, name, found);
    return found;
}

/** The project's version as the four numbers of a fixed version resource. */
std::vector<int> projectVersionNumbers()
{
    auto parts = juce::StringArray::fromTokens (KVL_PROJECT_VERSION, ".", "");
    std::vector<int> numbers;
    for (auto& part : parts)
        numbers.push_back (part.getIntValue());
    numbers.resize (4, 0);
    return numbers;
}
}

// asInvoker keeps installer detection from asking a 32-bit "Update" program
// for elevation; the DPI settings and supported systems are as declared.
TEST (WindowsBinaries, EveryShippedProgramHasItsManifest)
{
    for (auto& program : shippedPrograms)
    {
        SCOPED_TRACE (program.file);
        const PeResources resources (windowsBinDir().getChildFile (program.file));
        ASSERT_EQ (resources.error(), "");
        EXPECT_EQ (resources.ids (resourceType::manifest), std::vector<int> { 1 });

        const auto manifest = resources.find (resourceType::manifest, 1);
        ASSERT_TRUE (manifest.has_value());
        const auto xml = juce::parseXML (manifest->toString());
        ASSERT_NE (xml, nullptr) << manifest->toString();

        const auto level = elements (*xml, "requestedExecutionLevel");
        ASSERT_EQ (level.size(), 1u);
        EXPECT_EQ (level[0]->getStringAttribute ("level"), "asInvoker");
        EXPECT_EQ (level[0]->getStringAttribute ("uiAccess"), "false");

        const auto awareness = elements (*xml, "dpiAwareness");
        ASSERT_EQ (awareness.size(), 1u);
        auto modes = juce::StringArray::fromTokens (awareness[0]->getAllSubText(), ",", "");
        modes.trim();
        EXPECT_EQ (modes[0], "PerMonitorV2");
        const auto aware = elements (*xml, "dpiAware");
        ASSERT_EQ (aware.size(), 1u);
        EXPECT_EQ (aware[0]->getAllSubText().trim().toLowerCase(), "true/pm");

        std::set<std::string> systems;
        for (auto* os : elements (*xml, "supportedOS"))
            systems.insert (os->getStringAttribute ("Id").toLowerCase().toStdString());
        const std::set<std::string> windows7To11 {
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",   // 10 and 11
        };
        EXPECT_EQ (systems, windows7To11);
    }
}

// The version is the project's one version, the file name the real one, and
// nothing names the device's maker ("KVL") as the company.
TEST (WindowsBinaries, EveryShippedProgramHasATrueVersionResource)
{
    for (auto& program : shippedPrograms)
    {
        SCOPED_TRACE (program.file);
        const PeResources resources (windowsBinDir().getChildFile (program.file));
        ASSERT_EQ (resources.error(), "");
        const auto ids = resources.ids (resourceType::version);
        ASSERT_EQ (ids.size(), 1u) << "one version resource, not two";
        const auto info = parseVersionInfo (*resources.find (resourceType::version, ids[0]));
        ASSERT_TRUE (info.has_value());

        EXPECT_EQ (info->fileVersion, projectVersionNumbers());
        EXPECT_EQ (info->productVersion, projectVersionNumbers());
        auto string = [&] (const char* key) { return info->strings.count (key) ? info->strings.at (key) : std::string ("(none)"); };
        EXPECT_EQ (string ("FileVersion"), KVL_PROJECT_VERSION);
        EXPECT_EQ (string ("ProductVersion"), KVL_PROJECT_VERSION);
        EXPECT_EQ (string ("ProductName"), "KVL-330 Update Program");
        EXPECT_EQ (string ("FileDescription"), program.description);
        EXPECT_EQ (string ("OriginalFilename"), program.file);

        // Left out, or this project's name.
        if (info->strings.count ("CompanyName") != 0)
        {
            EXPECT_NE (juce::String (string ("CompanyName")).trim().toUpperCase(), "KVL");
            EXPECT_TRUE (juce::String (string ("CompanyName")).endsWith (" project")) << string ("CompanyName");
        }
    }

    // The README names the same version.
    const auto readme = juce::File (KVL_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
    EXPECT_TRUE (readme.contains (juce::String ("Version ") + KVL_PROJECT_VERSION)) << "README.md does not name " << KVL_PROJECT_VERSION;
}

// The icon group holds the 16, 32, 48 and 256 px images of src/resources/icon.ico,
// byte for byte.
TEST (WindowsBinaries, EveryShippedProgramHasTheProjectsIcon)
{
    juce::MemoryBlock ico;
    ASSERT_TRUE (juce::File (KVL_SOURCE_DIR).getChildFile ("src/resources/icon.ico").loadFileAsData (ico));
    const auto* icoBytes = static_cast<const juce::uint8*> (ico.getData());
    auto u16 = [&] (size_t at) { return (int) (icoBytes[at] | icoBytes[at + 1] << 8); };
    auto u32 = [&] (size_t at) { return (size_t) u16 (at) | (size_t) u16 (at + 2) << 16; };

    // Size in pixels -> the image's bytes in the .ico file.
    std::map<int, juce::MemoryBlock> drawn;
    for (int i = 0; i < u16 (4); ++i)
    {
        const size_t entry = 6 + (size_t) i * 16;
        const int size = icoBytes[entry] == 0 ? 256 : icoBytes[entry];
        drawn[size] = juce::MemoryBlock (icoBytes + u32 (entry + 12), u32 (entry + 8));
    }
    ASSERT_EQ (drawn.size(), 4u);

    for (auto& program : shippedPrograms)
    {
        SCOPED_TRACE (program.file);
        const PeResources resources (windowsBinDir().getChildFile (program.file));
        ASSERT_EQ (resources.error(), "");

        const auto groups = resources.ids (resourceType::groupIcon);
        ASSERT_EQ (groups.size(), 1u);
        const auto entries = parseGroupIcon (*resources.find (resourceType::groupIcon, groups[0]));
        ASSERT_TRUE (entries.has_value());

        std::set<int> sizes;
        for (auto& entry : *entries)
        {
            sizes.insert (entry.size);
            EXPECT_EQ (entry.bitsPerPixel, 32) << entry.size;
            const auto image = resources.find (resourceType::icon, entry.iconId);
            ASSERT_TRUE (image.has_value()) << "no icon image " << entry.iconId;
            EXPECT_EQ ((int) image->getSize(), entry.bytes) << entry.size;
            EXPECT_TRUE (drawn.count (entry.size) != 0 && *image == drawn[entry.size]) << entry.size << " px is not the drawn image";
        }
        EXPECT_EQ (sizes, (std::set<int> { 16, 32, 48, 256 }));
    }
}
