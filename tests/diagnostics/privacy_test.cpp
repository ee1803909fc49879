// What paths the log and the history may show: the program's and the
// library's folders whole, anything else by its file name, and never the
// user's home folder or name, the log's own header lines included.
#include <gtest/gtest.h>

#include "diagnostics/RunLog.h"

#include <cstdlib>

namespace
{
const juce::String user = "kvlowner";

struct PathCase
{
    const char* path;
    const char* shown;
};

TEST (PathPrivacy, KeepsTheProgramsAndLibrarysFoldersAndCutsEverythingElseToItsName)
{
    const juce::File home ("/home/kvlowner");
    const PathPrivacy privacy ({ home.getChildFile ("Downloads/kvl330"), juce::File ("/usr/lib/kvl330") }, home, user);

    const PathCase cases[] = {
        { "/home/kvlowner/Downloads/kvl330", "~/Downloads/kvl330" },
        { "/home/kvlowner/Downloads/kvl330/KVL330v105.bin", "~/Downloads/kvl330/KVL330v105.bin" },
        { "/usr/lib/kvl330/libkvl330hid.so", "/usr/lib/kvl330/libkvl330hid.so" },
        { "/home/kvlowner/Documents/taxes.pdf", "taxes.pdf" },
        { "/home/kvlowner/Downloads/kvl330-old/KVL330v104.bin", "KVL330v104.bin" },
        { "/media/kvlowner/stick/KVL330v105.bin", "KVL330v105.bin" },
        { "/usr/lib/x86_64-linux-gnu/libc.so.6", "libc.so.6" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (privacy.describe (juce::File (c.path)), c.shown) << c.path;

    EXPECT_EQ (privacy.describe (juce::File()), "-");
}

TEST (PathPrivacy, ScrubsTheHomeFolderAndTheUsersNameFromText)
{
    const PathPrivacy privacy ({}, juce::File ("/home/kvlowner"), user);

    const PathCase cases[] = {
        { "opened /home/kvlowner/x.bin", "opened ~/x.bin" },
        { "/home/kvlowner", "~" },
        { "/home/kvlownerx/a", "/home/kvlownerx/a" },        // another user's home is no match...
        { "/media/kvlowner/stick", "/media/<user>/stick" },  // ...but a folder named as the user is
        { "kvlowner pressed Start", "kvlowner pressed Start" },
        { "C:\\Users\\kvlowner\\AppData", "C:\\Users\\<user>\\AppData" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (privacy.scrub (c.path), c.shown) << c.path;
}

// The program in the user's home, the log in the user's state folder: the
// header names the program's folder from "~", and nothing in the log names
// the home folder or the user.
TEST (PathPrivacy, TheLogsHeaderLinesShowNeitherTheHomeFolderNorTheUser)
{
    const auto base = juce::File::createTempFile ("privacy");
    const auto home = base.getChildFile (user);
    const auto programFolder = home.getChildFile ("Downloads").getChildFile ("kvl330");
    ASSERT_TRUE (programFolder.createDirectory());

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_STATE_HOME");
    ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), home);

    const LogFolder folder;
    ASSERT_TRUE (folder.getFolder().isAChildOf (home)) << folder.getFolder().getFullPathName();

    {
        RunLog log (folder, PathPrivacy ({ programFolder }, home, user), SystemDescription::ofThisProcess(), programFolder);
        ASSERT_TRUE (log.isWriting());
        log.write ("log file: " + log.describePath (log.getFile()));
        log.write ("opened " + log.describePath (home.getChildFile ("Documents/private.bin")));
        log.write ("text that names " + home.getFullPathName() + "/Desktop");
    }

    const auto text = folder.getChildFile ("updater.log").loadFileAsString();
    EXPECT_TRUE (text.contains ("program folder: ~/Downloads/kvl330\n")) << text;
    EXPECT_TRUE (text.contains ("log file: updater.log\n")) << text;
    EXPECT_TRUE (text.contains ("opened private.bin\n")) << text;
    EXPECT_TRUE (text.contains ("text that names ~/Desktop\n")) << text;
    EXPECT_FALSE (text.contains (home.getFullPathName())) << text;
    EXPECT_FALSE (text.contains (user)) << text;
    base.deleteRecursively();
}

// The same with this machine's real home and logon name and the program's
// default folder, as the program will open its log.
TEST (PathPrivacy, TheLogsHeaderLinesWithTheRealUserShowNeither)
{
    const auto base = juce::File::createTempFile ("privacy-real");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto logon = juce::SystemStats::getLogonName();

    {
        RunLog log { LogFolder (base), PathPrivacy {} };
        ASSERT_TRUE (log.isWriting());
    }

    const auto text = base.getChildFile ("updater.log").loadFileAsString();
    EXPECT_TRUE (text.contains ("  ---- KVL-330 Update Program ")) << text;
    EXPECT_TRUE (text.contains ("  program folder: ")) << text;

    if (home.getParentDirectory() != home)
    {
        EXPECT_FALSE (text.contains (home.getFullPathName())) << text;
    }

    if (logon.isNotEmpty())
    {
        EXPECT_FALSE (text.contains ("/" + logon + "/") || text.contains ("/" + logon + "\n")) << text;
    }

    base.deleteRecursively();
}
}
