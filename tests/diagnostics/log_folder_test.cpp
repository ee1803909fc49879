// Where the log folder lies on Linux and how it is made: the XDG state
// folder by its rule, private to the user, parents included.
#include <gtest/gtest.h>

#include "diagnostics/LogFolder.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
struct LocationCase
{
    const char* stateHome;   // null: unset
    const char* expected;
};

TEST (LogFolderLocation, FollowsTheXdgStateRule)
{
    ::setenv ("HOME", "/home/kvlowner", 1);

    const LocationCase cases[] = {
        { nullptr, "/home/kvlowner/.local/state/kvl330-updater" },
        { "", "/home/kvlowner/.local/state/kvl330-updater" },
        { "relative/state", "/home/kvlowner/.local/state/kvl330-updater" },   // invalid by the rule
        { "/var/lib/kvlowner-state", "/var/lib/kvlowner-state/kvl330-updater" },
    };

    for (const auto& c : cases)
    {
        if (c.stateHome == nullptr)
            ::unsetenv ("XDG_STATE_HOME");
        else
            ::setenv ("XDG_STATE_HOME", c.stateHome, 1);

        EXPECT_EQ (LogFolder::standardLocation().getFullPathName(), c.expected) << (c.stateHome ? c.stateHome : "(unset)");
        EXPECT_EQ (LogFolder().getFolder(), LogFolder::standardLocation());
    }
}

TEST (LogFolderLocation, IsMadeOnDemandPrivateToTheUser)
{
    const auto base = juce::File::createTempFile ("logfolder");
    ASSERT_TRUE (base.createDirectory());
    ::setenv ("XDG_STATE_HOME", base.getChildFile ("state").getFullPathName().toRawUTF8(), 1);

    const LogFolder folder;
    EXPECT_FALSE (folder.getFolder().exists()) << "made before anything was written";
    ASSERT_TRUE (folder.prepare());
    ASSERT_TRUE (folder.getFolder().isDirectory());

    for (const auto& made : { folder.getFolder(), base.getChildFile ("state") })
    {
        struct stat info;
        ASSERT_EQ (::stat (made.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << made.getFullPathName();
    }

    // A folder of ours opened to others is closed again; preparing twice is harmless.
    ::chmod (folder.getFolder().getFullPathName().toRawUTF8(), 0755);
    EXPECT_TRUE (folder.prepare());
    struct stat info;
    ASSERT_EQ (::stat (folder.getFolder().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    EXPECT_FALSE (LogFolder (juce::File()).prepare());
    base.deleteRecursively();
}
}
