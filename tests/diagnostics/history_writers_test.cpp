// Several processes writing one history at once, as a bench and a window
// may: real processes (forked), each appending attempts with their starts and
// checkpoints. No line may be lost or mixed with another, with the file within
// its bound and without.
#include <gtest/gtest.h>

#include "diagnostics/UpdateHistory.h"

#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int writers = 3;
constexpr int attemptsEach = 80;

/** Each child writes its attempts, numbered by durationMs, and ends without unwinding. */
void writeAttempts (const LogFolder& folder, int maxEntries, int writer)
{
    const UpdateHistory history (folder, maxEntries);
    bool ok = true;

    for (int i = 0; i < attemptsEach; ++i)
    {
        UpdateAttempt a;
        a.id = UpdateHistory::makeId();
        a.time = juce::Time::getCurrentTime();
        a.deviceNumber = writer;
        a.deviceVersionBefore = "1.02";
        a.updateVersion = "1.05";
        a.packageKind = "main image";
        a.status = 7;
        a.durationMs = i;
        // Long lines, so that a torn or mixed write could not pass for a line.
        a.deviceDateCode = juce::String::repeatedString ("2024", 200);

        TransferPoint point;
        point.region = writer % 7;
        point.regionSize = 0x90000;

        ok = ok && history.recordStart (a) && history.recordCheckpoint (a.id, point) && history.append (a);
    }

    ::_exit (ok ? 0 : 1);
}

std::vector<UpdateAttempt> writeAtOnce (const LogFolder& folder, int maxEntries)
{
    std::vector<pid_t> children;

    for (int writer = 0; writer < writers; ++writer)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            writeAttempts (folder, maxEntries, writer);
        children.push_back (pid);
    }

    for (const auto pid : children)
    {
        int status = 0;
        EXPECT_EQ (::waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "a writer failed";
    }

    return UpdateHistory (folder, maxEntries).read();
}

void expectEveryLineWhole (const juce::File& file)
{
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString().trimEnd()))
    {
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (line, parsed).wasOk() && parsed.isObject()) << line.substring (0, 200);
    }
}

struct HistoryWriters : ::testing::Test
{
    void TearDown() override  { base.deleteRecursively(); }

    juce::File base = juce::File::createTempFile ("history-writers");
    LogFolder folder { base };
};
}

TEST_F (HistoryWriters, LoseNoLineAndMixNoneWhileTheFileHasRoom)
{
    const auto read = writeAtOnce (folder, UpdateHistory::defaultMaxEntries);
    ASSERT_EQ (read.size(), (size_t) (writers * attemptsEach));

    std::vector<std::vector<bool>> seen (writers, std::vector<bool> (attemptsEach, false));
    for (const auto& a : read)
    {
        ASSERT_TRUE (a.deviceNumber >= 0 && a.deviceNumber < writers && a.durationMs >= 0 && a.durationMs < attemptsEach);
        EXPECT_TRUE (a.succeeded());
        EXPECT_FALSE (a.interrupted);
        seen[(size_t) a.deviceNumber][(size_t) a.durationMs] = true;
    }

    for (const auto& writer : seen)
        EXPECT_EQ (std::count (writer.begin(), writer.end(), true), attemptsEach);

    expectEveryLineWhole (UpdateHistory (folder).getFile());
}

TEST_F (HistoryWriters, KeepTheNewestWholeWhileTheFileIsTrimmed)
{
    const int bound = 40;
    const auto read = writeAtOnce (folder, bound);
    ASSERT_EQ (read.size(), (size_t) bound);

    // Each writer's own attempts were written in order, so what is kept of
    // each is its newest ones: a run up to its last, or none.
    std::vector<std::vector<juce::int64>> kept (writers);
    for (const auto& a : read)
    {
        EXPECT_TRUE (a.succeeded());
        EXPECT_FALSE (a.interrupted || a.inProgress);
        ASSERT_TRUE (a.deviceNumber >= 0 && a.deviceNumber < writers);
        kept[(size_t) a.deviceNumber].push_back (a.durationMs);
    }

    for (const auto& numbers : kept)
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ (numbers[i], attemptsEach - (juce::int64) numbers.size() + (juce::int64) i);

    expectEveryLineWhole (UpdateHistory (folder).getFile());
}
