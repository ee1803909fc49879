// The update history: attempts come back in order with their results, a
// damaged line is passed over, the file keeps the newest entries only, and a
// folder that cannot be written leaves the caller working.
#include <gtest/gtest.h>

#include "diagnostics/UpdateHistory.h"

namespace
{
class UpdateHistoryFile : public ::testing::Test
{
protected:
    void SetUp() override     { ASSERT_TRUE (base.createDirectory()); }
    void TearDown() override  { base.deleteRecursively(); }

    static UpdateAttempt attempt (int status, juce::int64 durationMs, juce::int64 timeMs = 1797368584123)
    {
        UpdateAttempt a;
        a.time = juce::Time (timeMs);
        a.deviceVersionBefore = "1.02";
        a.updateVersion = "1.05";
        a.packageKind = "main image";
        a.status = status;
        a.durationMs = durationMs;
        return a;
    }

    juce::File base = juce::File::createTempFile ("history");
    LogFolder folder { base.getChildFile ("state") };
};

TEST_F (UpdateHistoryFile, ListsTheAttemptsInOrderWithTheirResults)
{
    const UpdateHistory history (folder);
    EXPECT_TRUE (history.read().empty());

    ASSERT_TRUE (history.append (attempt (7, 41000)));
    ASSERT_TRUE (history.append (attempt (0xE36, 12500, 1797368590000)));
    ASSERT_TRUE (history.append (attempt (0xE37, 800, 1797368600000)));
    EXPECT_EQ (history.getFile(), base.getChildFile ("state").getChildFile ("history.jsonl"));

    const auto read = history.read();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_TRUE (read[0].succeeded());
    EXPECT_EQ (read[0].errorId(), "");
    EXPECT_EQ (read[1].status, 0xE36);
    EXPECT_EQ (read[1].errorId(), "0x0E36");
    EXPECT_EQ (read[2].errorId(), "0x0E37");
    EXPECT_EQ (read[0].durationMs, 41000);
    EXPECT_EQ (read[1].time.toMilliseconds(), 1797368590000);
    EXPECT_EQ (read[2].deviceVersionBefore, "1.02");
    EXPECT_EQ (read[2].updateVersion, "1.05");
    EXPECT_EQ (read[2].packageKind, "main image");
}

TEST_F (UpdateHistoryFile, WritesOneJsonObjectPerLineWithTheTimeInUtc)
{
    const UpdateHistory history (folder);
    ASSERT_TRUE (history.append (attempt (0xE36, 12500)));
    ASSERT_TRUE (history.append (attempt (7, 9, 951782400500)));

    const auto lines = juce::StringArray::fromLines (history.getFile().loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);

    const auto first = juce::JSON::parse (lines[0]);
    EXPECT_EQ (first["time"].toString(), "2026-12-15T21:03:04.123Z");
    EXPECT_EQ ((int) first["status"], 0xE36);
    EXPECT_EQ (first["errorId"].toString(), "0x0E36");
    EXPECT_EQ ((juce::int64) first["durationMs"], 12500);

    const auto second = juce::JSON::parse (lines[1]);
    EXPECT_EQ (second["time"].toString(), "2000-02-29T00:00:00.500Z");
    EXPECT_EQ ((int) second["status"], 7);
    EXPECT_FALSE (second.hasProperty ("errorId"));
}

TEST_F (UpdateHistoryFile, PassesOverDamagedLines)
{
    const UpdateHistory history (folder);
    ASSERT_TRUE (history.append (attempt (7, 1)));

    // Damage of every kind, and a last line cut short without its line break.
    const juce::StringArray damaged { "not json at all", "{\"time\":\"2026-12-15T21:03:04.123Z\"}",
                                      "{\"time\":\"yesterday\",\"status\":7}", "[1,2,3]", "{\"status\":7" };
    history.getFile().appendText (damaged.joinIntoString ("\n"));
    ASSERT_TRUE (history.append (attempt (0xE41, 2)));
    ASSERT_TRUE (history.append (attempt (0xE31, 3)));

    const auto read = history.read();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read[0].durationMs, 1);
    EXPECT_EQ (read[1].errorId(), "0x0E41");
    EXPECT_EQ (read[2].errorId(), "0x0E31");
}

TEST_F (UpdateHistoryFile, KeepsTheNewestEntriesOnly)
{
    const UpdateHistory history (folder, 10);

    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (history.append (attempt (7, i)));

    const auto read = history.read();
    ASSERT_EQ (read.size(), 10u);

    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ (read[i].durationMs, (juce::int64) (15 + i));

    EXPECT_EQ (juce::StringArray::fromLines (history.getFile().loadFileAsString().trimEnd()).size(), 10);
}

TEST_F (UpdateHistoryFile, AFolderThatCannotBeMadeLeavesTheCallerWorking)
{
    // A regular file where the folder (or its parent) would be: even root cannot write there.
    const auto blocker = base.getChildFile ("state");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));

    for (const auto& location : { blocker, blocker.getChildFile ("deeper") })
    {
        const UpdateHistory history { LogFolder (location) };
        EXPECT_FALSE (history.append (attempt (7, 1)));
        EXPECT_TRUE (history.read().empty());
    }

    EXPECT_EQ (blocker.loadFileAsString(), "a file");
}
}
