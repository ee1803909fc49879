// The zips are what owners get, so each program in them is started from the
// extracted folder itself, as an owner starts it after "Extract All": the
// console updater prints its help, the window opens and closes, and the
// demo's virtual device plugs in and out. The owner's zip gets the demo
// zip's kvl330hid.dll beside it, as an owner puts the maker's there.
#include "WineFixture.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
/** Extracts zip into parent, as "Extract All" does; the folder the zip holds
    its files in (named as the zip), or nothing when it cannot be extracted. */
juce::File extract (const juce::File& zip, const juce::File& parent)
{
    juce::ZipFile archive (zip);
    if (archive.getNumEntries() == 0 || ! parent.createDirectory() || archive.uncompressTo (parent, false).failed())
        return {};
    const auto folder = parent.getChildFile (zip.getFileNameWithoutExtension());
    return folder.isDirectory() ? folder : juce::File();
}

juce::File distZip (const char* suffix)
{
    return juce::File (KVL_DIST_DIR).getChildFile (juce::String ("kvl330-updater-windows-") + KVL_WINDOWS_ARCH + suffix + ".zip");
}

struct ZipStart : WineFixture
{
    /** Starts program from folder; its output goes to a file beside the folder. */
    std::unique_ptr<Process> start (const juce::File& folder, const char* program, const std::vector<std::string>& args,
                                    juce::File& output)
    {
        output = folder.getSiblingFile (folder.getFileName() + "-" + program + ".out");
        return startWindowsProgram (session, folder.getChildFile (program).getFullPathName().toStdString(), args,
                                    "en_US.UTF-8", folder, output);
    }

    void consolePrintsItsHelp (const juce::File& folder)
    {
        juce::File output;
        auto console = start (folder, "kvl330-update.exe", { "--help" }, output);
        EXPECT_EQ (console->wait (limitMs (60000, 300000)), std::optional<int> (0)) << output.loadFileAsString();
        EXPECT_TRUE (output.loadFileAsString().contains ("usage: kvl330-update")) << output.loadFileAsString();
    }

    void windowOpensAndCloses (const juce::File& folder)
    {
        juce::File output;
        app = start (folder, "Kvl330UpdateProgram.exe", {}, output);
        const auto window = session.waitForWindowOf (app->getPid(), limitMs (60000, 600000));
        ASSERT_NE (window, 0u) << howItStands (*app) << ": " << output.loadFileAsString();
        session.requestClose (window);
        EXPECT_EQ (app->wait (limitMs (15000, 120000)), std::optional<int> (0)) << output.loadFileAsString();
        app.reset();
    }
};
}

TEST_F (ZipStart, EveryProgramOfBothZipsStartsFromTheExtractedFolder)
{
    const auto demo = extract (distZip ("-demo"), install.folder.path.getChildFile ("demo"));
    const auto owners = extract (distZip (""), install.folder.path.getChildFile ("owners"));
    ASSERT_TRUE (demo.isDirectory()) << distZip ("-demo").getFullPathName();
    ASSERT_TRUE (owners.isDirectory()) << distZip ("").getFullPathName();
    ASSERT_FALSE (owners.getChildFile ("kvl330hid.dll").exists()) << "the owner's zip brings no device library";
    ASSERT_TRUE (demo.getChildFile ("kvl330hid.dll").copyFileTo (owners.getChildFile ("kvl330hid.dll")));

    for (const auto& folder : { owners, demo })
    {
        SCOPED_TRACE (folder.getFileName().toStdString());
        consolePrintsItsHelp (folder);
        windowOpensAndCloses (folder);
    }

    juce::File output;
    const auto flash = install.folder.path.getChildFile ("flash");
    device = start (demo, "kvl330-virtual.exe", { "--flash-dir", windowsPath (flash) }, output);
    EXPECT_TRUE (waitFor ([&] { return output.loadFileAsString().contains ("plugged in:"); }, limitMs (30000, 600000), 50))
        << howItStands (*device) << ": " << output.loadFileAsString();
    device->kill (SIGINT);
    EXPECT_EQ (device->wait (limitMs (20000, 120000)), std::optional<int> (0)) << output.loadFileAsString();
}
