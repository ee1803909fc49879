// Owners start the updaters from a Downloads folder, among files they do not
// know. Each test puts, beside the program, a DLL under the name of every
// system DLL that is no KnownDLL and that the programs load or used to load
// (their former imports, their delay-loaded ones, what JUCE loads by name at
// run time), tells Wine to prefer such a copy over its own as Windows's
// search order does (WINEDLLOVERRIDES=NAME=n,b), and makes a whole update.
// No planted DLL may be loaded: each one leaves a mark beside itself as it
// is loaded (tests/windows/probe/planted_dll.c). The update must still end
// with the image in the device byte for byte.
// Windows takes the dependencies of a KnownDLL from System32 too; Wine's
// own copies of them import or load some of these names (its user32 imports
// version.dll, its shlwapi shcore.dll, its comctl32 loads uxtheme.dll as it
// starts) and look for those beside the program. Such names are left out here, and named in the test's output.
#include "WineFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

using namespace kvltest;

namespace
{
const char* const plantedNames[] = {
    // imported by b880bb1's programs
    "dxgi", "version", "wininet", "winmm", "wsock32",
    // loaded by JUCE by name
    "shcore", "uxtheme", "dwmapi", "uiautomationcore", "d2d1", "dwrite", "iphlpapi", "netapi32", "mapi32",
    // loaded by hidapi in our kvl330hid.dll, once an identity is listed
    "hid", "cfgmgr32", "setupapi",
    // other names a planted DLL takes
    "winhttp", "cryptbase", "dbghelp", "profapi", "propsys", "userenv", "wtsapi32",
};

/** The DLL names one PE file imports, lower case, read with objdump. */
std::set<std::string> importedNames (const juce::File& file)
{
    std::set<std::string> names;
    PrivateFolder folder;
    const auto out = folder.path.getChildFile ("objdump.out");
    Process objdump ({ KVL_WINDOWS_OBJDUMP, "-p", file.getFullPathName().toStdString() }, {}, {}, out);
    objdump.wait (60000);
    for (auto& line : juce::StringArray::fromLines (out.loadFileAsString()))
        if (line.trim().startsWith ("DLL Name:"))
            names.insert (line.fromFirstOccurrenceOf ("DLL Name:", false, false).trim().toLowerCase().toStdString());
    return names;
}

/** What Wine's own system DLLs load at a program's start: every DLL its
    import table names, and theirs in turn, as Wine's copies have them. */
std::set<std::string> loadedWithTheImports (const juce::File& program)
{
    // A 32-bit program's system DLLs are in syswow64, and the cross objdump of
    // its build reads only PE files of its own bitness.
    const auto system = juce::File (wineEnvironment().at ("WINEPREFIX")).getChildFile ("drive_c/windows").getChildFile (KVL_WINDOWS_SYSTEM_DIR);
    std::set<std::string> seen;
    std::vector<std::string> next;
    for (auto& name : importedNames (program))
        if (name != "kvl330hid.dll")
            next.push_back (name);
    while (! next.empty())
    {
        const auto name = next.back();
        next.pop_back();
        if (! seen.insert (name).second)
            continue;
        if (const auto file = system.getChildFile (name); file.existsAsFile())
            for (auto& imported : importedNames (file))
                next.push_back (imported);
    }
    // Wine's comctl32 (imported by its comdlg32, a KnownDLL) loads uxtheme
    // by name in its own DllMain, before the program's first instruction
    // (seen with WINEDEBUG=+relay: the load comes from comctl32's
    // PROCESS_ATTACH, ahead of the program's SetDefaultDllDirectories).
    if (seen.count ("comctl32.dll") != 0)
        seen.insert ("uxtheme.dll");
    return seen;
}

struct PlantedDlls : WineFixture
{
    void SetUp() override
    {
        WineFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        // With an identity listed, the device library starts hidapi, which
        // loads hid.dll, cfgmgr32.dll and setupapi.dll; with none it would never load them.
        ASSERT_TRUE (listIdentity (true));

        const auto probe = windowsBinDir().getChildFile ("planted_dll.dll");
        ASSERT_TRUE (probe.existsAsFile()) << probe.getFullPathName();
        std::set<std::string> wineLoads;
        for (auto* program : { "Kvl330UpdateProgram.exe", "kvl330-update.exe" })
            for (auto& name : loadedWithTheImports (windowsBinDir().getChildFile (program)))
                wineLoads.insert (name);
        for (auto* name : plantedNames)
        {
            const auto file = std::string (name) + ".dll";
            if (wineLoads.count (file) != 0)
                std::cout << "not planted: " << file << " (Wine's own system DLLs import it)\n";
            else if (planted.addIfNotAlreadyThere (name))
                ASSERT_TRUE (probe.copyFileTo (install.programDir.getChildFile (file)));
        }
        std::cout << "planted: " << planted.joinIntoString (", ") << "\n";
        ASSERT_GE (planted.size(), 10);
    }

    void TearDown() override
    {
        if (listed)
            EXPECT_TRUE (listIdentity (false)) << "the test identity stays listed in the prefix";
        WineFixture::TearDown();
    }

    /** Lists the test identity in the prefix's HKLM (64-bit view), or removes the list. */
    bool listIdentity (bool add)
    {
        const std::string key = "HKLM\\SOFTWARE\\KVL-330";
        const auto args = add ? std::vector<std::string> { "add", key + "\\Device Library\\HID Devices", "/v", "1209:0001",
                                                           "/t", "REG_DWORD", "/d", "402", "/f", "/reg:64" }
                              : std::vector<std::string> { "delete", key, "/f", "/reg:64" };
        const auto output = install.folder.path.getChildFile ("reg.out");
        // Once seen in a loaded run: reg.exe ending at once, just after the
        // previous test's own reg.exe. Say what it said, and try once more
        // when Wine has settled; a second failure is the test's.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            auto reg = startWindowsProgram (session, "reg.exe", args, "en_US.UTF-8", install.folder.path, output);
            const auto status = reg->wait (120000);
            if (status == std::optional<int> (0))
            {
                listed = add;
                return true;
            }
            std::cout << "reg.exe " << args[0] << " ended " << (status ? std::to_string (*status) : std::string ("not at all"))
                      << ": " << output.loadFileAsString() << "\n";
            waitForWineToSettle();
        }
        return false;
    }

    /** A program of the installation under Wine, every planted name
        overridden to a native DLL first. */
    std::unique_ptr<Process> start (const char* program, const std::vector<std::string>& args, const juce::File& output)
    {
        auto env = wineEnvironment();
        env["WINEDLLOVERRIDES"] += ";" + planted.joinIntoString (",").toStdString() + "=n,b";
        env["DISPLAY"] = session.name();
        env["LANG"] = "en_US.UTF-8";
        env["LC_ALL"] = "";
        env["LC_MESSAGES"] = "";

        std::vector<std::string> argv { KVL_WINDOWS_BITS == 32 ? "/usr/lib/wine/wine" : "/usr/lib/wine/wine64",
                                        install.programDir.getChildFile (program).getFullPathName().toStdString() };
        argv.insert (argv.end(), args.begin(), args.end());
        return std::make_unique<Process> (argv, env, install.programDir, output);
    }

    /** The planted DLLs that were loaded. */
    juce::StringArray loaded() const
    {
        juce::StringArray names;
        for (const auto& mark : install.programDir.findChildFiles (juce::File::findFiles, false, "*.loaded"))
            names.add (mark.getFileNameWithoutExtension());
        names.sort (true);
        return names;
    }

    juce::StringArray planted;
    bool listed = false;
};
}

// The device library is loaded by programs that may not confine their DLL
// search as ours do; exchange_probe.exe does not. Its own loads of hidapi's
// DLLs must still come from the system folder.
TEST_F (PlantedDlls, OurDeviceLibraryInAProgramThatDoesNotConfineItsSearchLoadsNone)
{
    const auto probe = windowsBinDir().getChildFile ("exchange_probe.exe");
    ASSERT_TRUE (probe.copyFileTo (install.programDir.getChildFile (probe.getFileName()))) << probe.getFullPathName();
    device = install.startDevice (session);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto output = install.folder.path.getChildFile ("probe.out");
    app = start ("exchange_probe.exe", { "20" }, output);
    EXPECT_EQ (app->wait (120000), std::optional<int> (0)) << output.loadFileAsString();
    EXPECT_TRUE (output.loadFileAsString().contains ("exchanges 20")) << output.loadFileAsString();

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    EXPECT_EQ (loaded().joinIntoString (", "), "") << "planted DLLs loaded into exchange_probe.exe through kvl330hid.dll";
}

TEST_F (PlantedDlls, TheConsoleUpdaterLoadsNoneAndUpdatesByteExact)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto output = install.folder.path.getChildFile ("console.out");
    app = start ("kvl330-update.exe", { "update", "--yes" }, output);
    EXPECT_EQ (app->wait (600000), std::optional<int> (0)) << output.loadFileAsString();
    EXPECT_TRUE (output.loadFileAsString().contains ("is now complete")) << output.loadFileAsString();

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    EXPECT_EQ (loaded().joinIntoString (", "), "") << "planted DLLs loaded into kvl330-update.exe";
    expectTheDeviceHoldsTheMainImage();
}

TEST_F (PlantedDlls, TheWindowLoadsNoneAndUpdatesByteExact)
{
    // setupapi.dll is a KnownDLL on Windows, never taken from beside a
    // program; Wine has no KnownDLLs, and one of its own DLLs that the
    // window loads imports setupapi by name. Only the window goes without it.
    ASSERT_TRUE (install.programDir.getChildFile ("setupapi.dll").deleteFile());
    planted.removeString ("setupapi");

    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session, { "--busy-polls", "2" });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    const auto output = install.folder.path.getChildFile ("updater.out");
    app = start ("Kvl330UpdateProgram.exe", {}, output);
    const auto window = session.waitForWindowOf (app->getPid(), 60000);
    ASSERT_NE (window, 0u) << howItStands (*app) << ": " << output.loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 10000));
    juce::Thread::sleep (500);

    // OK, then Start once the versions are shown, then OK on the done screen.
    const auto shows = [&] (const char* name, int timeoutMs)
    {
        const auto reference = referenceScreen (session, name);
        return reference.isValid()
            && waitFor ([&] { return sameImage (messageRegion (session.screenshot (window)), messageRegion (reference)); },
                        timeoutMs, 200);
    };
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (shows ("en_ready", 20000)) << "versions 1.02 and 1.05 expected";
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (shows ("en_done", 300000)) << "the update did not complete";
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    EXPECT_EQ (loaded().joinIntoString (", "), "") << "planted DLLs loaded into Kvl330UpdateProgram.exe";
    expectTheDeviceHoldsTheMainImage();
}
