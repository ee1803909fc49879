// The console program without the device library: it binds the library at
// run time, from its own folder or the system's search, so that --help,
// --version, check and history work without it, and devices and update say
// which library is missing and where it was looked for (exit code 7). A
// library in the current folder, not the program's, is never loaded.
#include "console_run.h"

#include "console/ExitCodes.h"

using namespace console_run;

namespace
{
/** kvl330-update copied alone into a folder of its own, with the message
    queue it links but without the device library. */
struct LoneProgram
{
    LoneProgram()
    {
        for (const char* name : { "kvl330-update", "libkvlmessagequeue.so" })
            EXPECT_TRUE (kvltest::binDir().getChildFile (name).copyFileTo (folder.path.getChildFile (name))) << name;
        folder.path.getChildFile ("kvl330-update").setExecutePermission (true);
    }

    Outcome run (const std::vector<std::string>& args, const juce::File& workingFolder)
    {
        std::vector<std::string> line { folder.path.getChildFile ("kvl330-update").getFullPathName().toStdString() };
        line.insert (line.end(), args.begin(), args.end());
        Process process (line, { { "DISPLAY", "" }, { "LD_LIBRARY_PATH", "" },
                                 { "XDG_STATE_HOME", stateFolder.path.getFullPathName().toStdString() } },
                         workingFolder, outFile, errFile);
        Outcome outcome;
        outcome.exitCode = process.wait (60000);
        outcome.out = outFile.loadFileAsString();
        outcome.err = errFile.loadFileAsString();
        return outcome;
    }

    PrivateFolder folder, stateFolder, output;
    juce::File outFile = output.path.getChildFile ("out"), errFile = output.path.getChildFile ("err");
};

struct LibraryCase
{
    const char* name;
    std::vector<std::string> args;   // "PACKAGE" stands for a package folder
    int exitCode;
    const char* saidOnOut;           // in standard output, or null
    bool namesTheLibrary;            // standard error names the library and where it was looked for
};

class WithoutTheDeviceLibrary : public ::testing::TestWithParam<LibraryCase> {};
}

TEST_P (WithoutTheDeviceLibrary, EachCommandEndsAsItShould)
{
    const auto& c = GetParam();
    LoneProgram program;
    PrivateFolder package;
    package::writeImage (package.path.getChildFile ("KVL330v105.bin"), package::makeMainImage ("1.05", 0x20250601, 42));

    // A working library in the current folder: the planted-library rule says it stays unused.
    PrivateFolder current;
    ASSERT_TRUE (kvltest::binDir().getChildFile ("libkvl330hid.so").copyFileTo (current.path.getChildFile ("libkvl330hid.so")));

    std::vector<std::string> args;
    for (const auto& a : c.args)
        args.push_back (a == "PACKAGE" ? package.path.getFullPathName().toStdString() : a);

    const auto outcome = program.run (args, current.path);

    EXPECT_EQ (outcome.exitCode, std::optional<int> (c.exitCode)) << outcome.out << outcome.err;
    if (c.saidOnOut != nullptr)
    {
        EXPECT_TRUE (outcome.out.contains (c.saidOnOut)) << outcome.out;
    }
    if (c.namesTheLibrary)
    {
        EXPECT_TRUE (outcome.err.contains ("libkvl330hid.so was not found")) << outcome.err;
        EXPECT_TRUE (outcome.err.contains (program.folder.path.getChildFile ("libkvl330hid.so").getFullPathName())) << outcome.err;
        EXPECT_FALSE (outcome.err.contains (current.path.getFullPathName())) << outcome.err;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, WithoutTheDeviceLibrary,
    ::testing::Values (
        LibraryCase { "Help", { "--help" }, exitCode::done, "usage: kvl330-update", false },
        LibraryCase { "Version", { "--version" }, exitCode::done, "kvl330-update ", false },
        LibraryCase { "History", { "history" }, exitCode::done, "No update attempts recorded.", false },
        // The package is checked; without a library no device can be there.
        LibraryCase { "Check", { "check", "PACKAGE" }, exitCode::notConnected, nullptr, false },
        LibraryCase { "Devices", { "devices" }, exitCode::noLibrary, nullptr, true },
        LibraryCase { "Update", { "update", "PACKAGE", "--yes" }, exitCode::noLibrary, nullptr, true },
        LibraryCase { "DevicesInJson", { "--json", "devices" }, exitCode::noLibrary, "\"exit_code\": 7", true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (DeviceLibrary, BesideTheProgramItIsBoundAtRunTime)
{
    // The program as built: the library lies beside it, and the device answers.
    ConsoleRun run;
    const auto outcome = run.run ({ "devices" });
    EXPECT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.err;
    EXPECT_TRUE (outcome.out.contains ("1.02")) << outcome.out;
}
