// kvl330-update.exe without kvl330hid.dll beside it: it binds the library
// at run time, so it still starts. --help works; devices names the missing
// library and where it was looked for, and ends with exit code 7. A
// kvl330hid.dll in the current folder (not the program's) is never loaded:
// a loaded one would find no device and end with 4 instead.
#include "WineFixture.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
struct CommandCase
{
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<const char*> said;   // all in the program's output
};

class WineConsoleWithoutLibrary : public WineFixture, public ::testing::WithParamInterface<CommandCase> {};
}

TEST_P (WineConsoleWithoutLibrary, StartsAndSaysWhatIsMissing)
{
    const auto& c = GetParam();
    ASSERT_TRUE (install.programDir.getChildFile ("kvl330hid.dll").deleteFile());

    PrivateFolder current;
    ASSERT_TRUE (windowsBinDir().getChildFile ("kvl330hid.dll").copyFileTo (current.path.getChildFile ("kvl330hid.dll")));

    install.updaterLog = install.folder.path.getChildFile ("console.out");
    auto console = startWindowsProgram (session, install.programDir.getChildFile ("kvl330-update.exe").getFullPathName().toStdString(),
                                        c.args, "en_US.UTF-8", current.path, install.updaterLog);
    const auto code = console->wait (limitMs (120000, 900000));
    const auto output = install.updaterLog.loadFileAsString();

    EXPECT_EQ (code, std::optional<int> (c.exitCode)) << output;
    for (const char* text : c.said)
        EXPECT_TRUE (output.containsIgnoreCase (text)) << text << " not in:\n" << output;
}

INSTANTIATE_TEST_SUITE_P (Table, WineConsoleWithoutLibrary,
    ::testing::Values (
        CommandCase { "Help", { "--help" }, 0, { "usage: kvl330-update", "7    the device library (kvl330hid.dll)" } },
        CommandCase { "Devices", { "devices" }, 7, { "the device library kvl330hid.dll was not found",
                                                     "\\updater\\kvl330hid.dll", "system32\\kvl330hid.dll" } }),
    [] (const auto& info) { return std::string (info.param.name); });
