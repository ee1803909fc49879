// The run log: its line format, its rotation within five files of a bound
// over many runs, and a folder that cannot be written, which silences the
// log and nothing else.
#include <gtest/gtest.h>

#include "diagnostics/RunLog.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
class RunLogFolder : public ::testing::Test
{
protected:
    void SetUp() override     { ASSERT_TRUE (base.createDirectory()); }
    void TearDown() override  { base.deleteRecursively(); }

    RunLog open (RunLog::Limits limits = {}) const
    {
        return RunLog (folder, PathPrivacy (juce::Array<juce::File> { base }), SystemDescription::ofThisProcess(), base, limits);
    }

    juce::StringArray linesOf (const juce::File& file) const
    {
        return juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    }

    juce::File base = juce::File::createTempFile ("runlog");
    LogFolder folder { base.getChildFile ("state").getChildFile ("kvl330-updater") };
};

TEST (RunLogLine, IsTheLocalTimeToTheMillisecondThenTwoSpacesAndTheText)
{
    const juce::Time time (2026, 11, 15, 21, 3, 4, 123, true);
    EXPECT_EQ (RunLog::formatLine (time, "Start pressed"), "2026-12-15 21:03:04.123  Start pressed");
    EXPECT_EQ (RunLog::formatLine (juce::Time (2027, 0, 2, 3, 4, 5, 6, true), ""), "2027-01-02 03:04:05.006  ");
}

TEST_F (RunLogFolder, MakesTheFolderAndWritesTheHeaderAndEachLine)
{
    {
        RunLog log (open());
        ASSERT_TRUE (log.isWriting());
        EXPECT_EQ (log.getFile(), folder.getFolder().getChildFile ("updater.log"));
        log.write ("state query answered\nwith a second line");
    }

    const auto lines = linesOf (folder.getChildFile ("updater.log"));
    ASSERT_EQ (lines.size(), 3);

    const auto description = SystemDescription::ofThisProcess().toText();
    EXPECT_TRUE (lines[0].endsWith ("  ---- " + description)) << lines[0];
    // The program's folder is a kept one: whole, with no more than the home folder hidden.
    EXPECT_TRUE (lines[1].endsWith ("  program folder: " + PathPrivacy (juce::Array<juce::File> { base }).describe (base))) << lines[1];
    EXPECT_TRUE (lines[1].endsWith (base.getFileName())) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("  state query answered with a second line")) << lines[2];

    for (const auto& line : lines)
        EXPECT_TRUE (line.matchesWildcard ("2\?\?\?-\?\?-\?\? \?\?:\?\?:\?\?.\?\?\?  *", false)
                     && line.substring (0, 23).containsOnly ("0123456789-:. ")) << line;

#if ! JUCE_WINDOWS
    // The folder holds what support is sent: the user's own.
    EXPECT_EQ (folder.getFolder().getParentDirectory().getFullPathName(), base.getChildFile ("state").getFullPathName());
    for (const auto& made : { folder.getFolder(), folder.getFolder().getParentDirectory() })
    {
        struct stat info;
        ASSERT_EQ (stat (made.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << made.getFullPathName();
    }
#endif
}

struct RotationCase
{
    juce::int64 maxFileBytes;
    int runs;
    int linesPerRun;
    int lineLength;
};

// Many runs of many lines: never more than five files, none past its bound,
// the newest lines kept in order without a gap and the oldest ones dropped.
TEST_F (RunLogFolder, RotationKeepsTheLogWithinItsBoundOverManyRuns)
{
    const RotationCase cases[] = {
        { 4096, 60, 30, 40 },          // each run rotates several times
        { 64 * 1024, 40, 200, 100 },
        { 1024 * 1024, 4, 6000, 200 }, // the real bound, passed more than four times over
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maxFileBytes);
        folder.getFolder().deleteRecursively();
        int sequence = 0;

        for (int run = 0; run < c.runs; ++run)
        {
            RunLog log (open ({ c.maxFileBytes, 5 }));
            ASSERT_TRUE (log.isWriting());

            for (int i = 0; i < c.linesPerRun; ++i)
                log.write ("line " + juce::String (sequence++).paddedLeft ('0', 8) + " " + juce::String::repeatedString ("x", c.lineLength));

            ASSERT_TRUE (log.isWriting());
        }

        const RunLog names (open ({ c.maxFileBytes, 5 }));
        juce::StringArray all;

        for (int n = 4; n >= 0; --n)
        {
            const auto file = names.getFile (n);
            ASSERT_TRUE (file.existsAsFile()) << file.getFileName();
            EXPECT_LE (file.getSize(), c.maxFileBytes) << file.getFileName();
            all.addArray (linesOf (file));
        }

        EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);

        // Lines of the written sequence, as read back oldest to newest.
        int previous = -1, kept = 0;

        for (const auto& line : all)
        {
            const auto text = line.fromFirstOccurrenceOf ("  ", false, false);

            if (! text.startsWith ("line "))
                continue;

            const int number = text.substring (5, 13).getIntValue();

            if (previous >= 0)
            {
                EXPECT_EQ (number, previous + 1) << "a line lost or out of order";
            }

            previous = number;
            ++kept;
        }

        EXPECT_EQ (previous, sequence - 1) << "the newest line is not the last one";
        EXPECT_LT (kept, sequence) << "nothing was dropped";
        EXPECT_GT ((juce::int64) kept * (c.lineLength + 40), 3 * c.maxFileBytes) << "rotation kept too little";
    }
}

TEST_F (RunLogFolder, AFileLeftOverItsBoundIsRotatedWhenTheLogOpens)
{
    ASSERT_TRUE (folder.prepare());
    ASSERT_TRUE (folder.getChildFile ("updater.log").replaceWithText (juce::String::repeatedString ("old\n", 2000), false, false, nullptr));

    RunLog log (open ({ 4096, 5 }));
    ASSERT_TRUE (log.isWriting());
    EXPECT_LE (log.getFile().getSize(), 4096);
    EXPECT_TRUE (log.getFile (1).loadFileAsString().startsWith ("old\n"));
}

TEST_F (RunLogFolder, AFolderThatCannotBeMadeLeavesTheLogSilentlyInactive)
{
    // A regular file where a folder should be: no user, root included, can make it.
    const auto blocker = base.getChildFile ("state");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));

    for (const auto& location : { blocker, blocker.getChildFile ("kvl330-updater") })
    {
        RunLog log (LogFolder (location), PathPrivacy {}, SystemDescription::ofThisProcess(), base);
        EXPECT_FALSE (log.isWriting());
        EXPECT_EQ (log.getFile(), location.getChildFile ("updater.log"));

        for (int i = 0; i < 100; ++i)
            log.write ("line " + juce::String (i));

        EXPECT_FALSE (log.isWriting());
    }

    EXPECT_EQ (blocker.loadFileAsString(), "a file");
}

TEST_F (RunLogFolder, ALogFileThatCannotBeOpenedLeavesTheLogSilentlyInactive)
{
    // updater.log is a folder: the log folder exists, its file cannot be written.
    ASSERT_TRUE (folder.getChildFile ("updater.log").createDirectory());

    RunLog log (open());
    EXPECT_FALSE (log.isWriting());
    log.write ("nothing to see");
    EXPECT_TRUE (folder.getChildFile ("updater.log").isDirectory());
}
}
