// The update history: attempts come back in order with their results, a
// damaged line is passed over (a torn last line hides nothing after it), an
// attempt without its end is in progress while its writer lives and
// interrupted after, with where it stood, the file keeps the newest entries
// only, and a folder that cannot be written leaves the caller working.
#include <gtest/gtest.h>

#include "diagnostics/UpdateHistory.h"
#include "platform/HeldMark.h"

namespace
{
// Gives a test its own base folder, removed afterwards with all that was written in it. The log
// folder "state" below it is only named here, not made, so the first append has to create it.
class UpdateHistoryFile : public ::testing::Test
{
protected:
    void SetUp() override     { ASSERT_TRUE (base.createDirectory()); }
    void TearDown() override  { base.deleteRecursively(); }

    // Builds a finished attempt with fixed versions and no id, so that its one line stands for the
    // whole attempt. Tests that pair a start with an end set the id themselves. The default time
    // is 2026-12-15T21:03:04.123Z.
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
    // Declared after base because its initialiser uses base, and members are initialised in the
    // order of their declaration.
    LogFolder folder { base.getChildFile ("state") };
};

TEST_F (UpdateHistoryFile, ListsTheAttemptsInOrderWithTheirResults)
{
    const UpdateHistory history (folder);
    // Reading before anything was written gives an empty list, not an error.
    EXPECT_TRUE (history.read().empty());

    // Status 7 is the success case, which has no error id; the other two statuses are failures,
    // whose ids are the status as four hex digits: 0xE36 gives "0x0E36".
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
    // 951782400500 ms falls half a second into 29 February 2000, which checks the leap day and the
    // padding of the milliseconds to three digits.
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
    // A successful attempt leaves the property out altogether instead of writing an empty one.
    EXPECT_FALSE (second.hasProperty ("errorId"));
}

TEST_F (UpdateHistoryFile, PassesOverDamagedLines)
{
    const UpdateHistory history (folder);
    ASSERT_TRUE (history.append (attempt (7, 1)));

    // Damage of every kind, and a last line cut short without its line break.
    const juce::StringArray damaged { "not json at all", "{\"time\":\"2026-12-15T21:03:04.123Z\"}",
                                      "{\"time\":\"yesterday\",\"status\":7}", "[1,2,3]", "{\"status\":7" };
    // In order: text that is no JSON, an object without a status, a time that cannot be parsed, an
    // array where an object belongs, and an object left unclosed. joinIntoString puts line breaks
    // only between the items, so the next append meets an unfinished line and must start a new
    // one, or its own entry would be lost with the damage.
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

    // The duration doubles as a serial number: of 0 to 24, the limit of ten leaves 15 to 24, so
    // entry i must read 15 + i.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (history.append (attempt (7, i)));

    const auto read = history.read();
    ASSERT_EQ (read.size(), 10u);

    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ (read[i].durationMs, (juce::int64) (15 + i));

    // The file itself is cut down to ten lines; read() does not merely hide the older ones.
    EXPECT_EQ (juce::StringArray::fromLines (history.getFile().loadFileAsString().trimEnd()).size(), 10);
}

TEST_F (UpdateHistoryFile, AFolderThatCannotBeMadeLeavesTheCallerWorking)
{
    // A regular file where the folder (or its parent) would be: even root cannot write there.
    const auto blocker = base.getChildFile ("state");
    ASSERT_TRUE (blocker.replaceWithText ("a file"));

    // First the log folder's own path is taken by a file, then its parent's. In both cases append
    // reports failure by its result and read gives an empty list.
    for (const auto& location : { blocker, blocker.getChildFile ("deeper") })
    {
        const UpdateHistory history { LogFolder (location) };
        EXPECT_FALSE (history.append (attempt (7, 1)));
        EXPECT_TRUE (history.read().empty());
    }

    EXPECT_EQ (blocker.loadFileAsString(), "a file");
}

TEST_F (UpdateHistoryFile, ATornLastLineHidesNothingWrittenAfterIt)
{
    // What a power loss leaves at the end of a file: a line cut short, a
    // character cut in half, or a block of zeros where the data never landed.
    const std::vector<std::pair<const char*, std::string>> tails {
        { "cut short", "{\"time\":\"2026-12-15T21:03:04.123Z\",\"sta" },
        { "half a character", std::string ("{\"time\":\"2026-12-15T21:03:04.123Z\",\"deviceVersion\":\"") + "\xE3\x81" },
        { "zeros", std::string (4096, '\0') },
        { "zeros after a cut line", "{\"event\":\"checkpoint\",\"id\":\"a\",\"reg" + std::string (512, '\0') },
    };

    for (const auto& [name, tail] : tails)
    {
        SCOPED_TRACE (name);
        const UpdateHistory history (folder);
        // Starts each tail from a fresh file, so that the counts below don't include the entries
        // of the tail before.
        history.getFile().deleteFile();
        ASSERT_TRUE (history.append (attempt (7, 1)));

        {
            // FileOutputStream opens an existing file at its end, so the tail lands after the
            // first entry. Raw bytes are written because a juce::String could hold neither the
            // zeros nor the half character. The scope closes the stream, and so flushes it, before
            // the history appends again.
            juce::FileOutputStream out (history.getFile());
            ASSERT_TRUE (out.openedOk());
            out.write (tail.data(), tail.size());
        }

        ASSERT_TRUE (history.append (attempt (0xE36, 2)));
        ASSERT_TRUE (history.append (attempt (0xE37, 3)));

        const auto read = history.read();
        ASSERT_EQ (read.size(), 3u);
        EXPECT_EQ (read[0].durationMs, 1);
        EXPECT_EQ (read[1].errorId(), "0x0E36");
        EXPECT_EQ (read[2].errorId(), "0x0E37");

        // The torn bytes stay on a line of their own.
        juce::MemoryBlock bytes;
        history.getFile().loadFileAsData (bytes);
        const std::string content (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // The append after the tail adds the missing line break and then its object. std::string
        // compares by length, so tails with zeros in them are matched whole.
        EXPECT_NE (content.find (tail + "\n{"), std::string::npos);
    }
}

// Follows one attempt through its life: start, checkpoints, a reader looking on while the mark is
// held, the mark let go without an end, and the closing by a later run. Start, checkpoints and end
// are separate lines, joined by the attempt's id.
TEST_F (UpdateHistoryFile, AnAttemptWithoutItsEndIsInProgressWhileItsWriterHoldsItsMarkAndInterruptedAfter)
{
    const UpdateHistory history (folder);
    ASSERT_TRUE (history.append (attempt (7, 1)));

    auto started = attempt (0, 0, 1797368600000);
    started.id = UpdateHistory::makeId();
    started.deviceNumber = 3;
    started.deviceDateCode = "20240101";
    started.stoodAt.totalBytes = 1966080;

    // The mark is taken before the start is written. The other way round, a reader coming in
    // between would find a start that nobody holds and take it for interrupted.
    auto mark = history.holdWhileWriting (started.id);
    ASSERT_NE (mark, nullptr);
    ASSERT_TRUE (history.recordStart (started));

    // Checkpoints of two blocks; the later one is where it stands.
    for (const juce::int64 offset : { 0x20000, 0x40000 })
    {
        // The numbers are chosen to be traced below. For the second block, bytesSent is 589824 +
        // 262144 + 620 = 852588, and its time is 262144 / 64 = 4096 ms after the start.
        TransferPoint point;
        point.region = 1;
        point.regionSize = 0x90000;
        point.blockOffset = offset;
        point.bytesSent = 0x90000 + offset + 620;
        point.totalBytes = 1966080;
        point.status = 4;
        point.time = juce::Time (1797368600000 + offset / 64);
        ASSERT_TRUE (history.recordCheckpoint (started.id, point));
    }
    // A second attempt that finishes while the first still runs. The list keeps the order of the
    // starts, so the running one stays at index 1 and this one comes after it.
    ASSERT_TRUE (history.append (attempt (0xE41, 2, 1797368610000)));

    auto read = history.read();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_TRUE (read[1].inProgress);
    EXPECT_FALSE (read[1].interrupted);
    EXPECT_EQ (read[1].stoodAt.blockOffset, 0x40000);
    // An attempt whose mark is held must not be closed, or a second running copy of the program
    // would end the first one's update in the history.
    EXPECT_TRUE (history.closeInterrupted().empty());
    EXPECT_EQ (read[2].errorId(), "0x0E41");

    // Its writer is gone, with no end written.
    mark.reset();
    // Whether an attempt is in progress is judged at the time of reading, so the same lines now
    // give another answer and have to be read again.
    read = history.read();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_FALSE (read[1].inProgress);
    ASSERT_TRUE (read[1].interrupted);
    EXPECT_EQ (read[1].id, started.id);
    EXPECT_EQ (read[1].deviceNumber, 3);
    EXPECT_EQ (read[1].deviceVersionBefore, "1.02");
    EXPECT_EQ (read[1].deviceDateCode, "20240101");
    EXPECT_EQ (read[1].updateVersion, "1.05");
    EXPECT_EQ (read[1].time.toMilliseconds(), 1797368600000);
    EXPECT_EQ (read[1].stoodAt.describe(), "region 1, block offset 0x040000 of 0x090000, 852588 of 1966080 bytes sent");
    // With no end to give a duration, it is the time from the start to the last checkpoint: 4096
    // ms.
    EXPECT_EQ (read[1].durationMs, 0x40000 / 64);
    // An interrupted attempt has no error id, so an empty one alone does not mean success;
    // succeeded() and interrupted have to be asked.
    EXPECT_EQ (read[1].errorId(), "");

    // One run ends it, once; it still reads the same after.
    const auto closed = history.closeInterrupted();
    ASSERT_EQ (closed.size(), 1u);
    EXPECT_EQ (closed[0].id, started.id);
    EXPECT_EQ (closed[0].stoodAt.blockOffset, 0x40000);
    // The first call wrote an end for the attempt, so a second finds nothing left to close. This
    // is what keeps an interruption from being reported again on later runs.
    EXPECT_TRUE (history.closeInterrupted().empty());

    const auto after = history.read();
    ASSERT_EQ (after.size(), 3u);
    EXPECT_TRUE (after[1].interrupted);
    // The written end must carry over the last checkpoint and the duration, since what was derived
    // from the separate lines has to read the same once the attempt is closed.
    EXPECT_EQ (after[1].stoodAt.describe(), read[1].stoodAt.describe());
    EXPECT_EQ (after[1].durationMs, read[1].durationMs);

    const auto json = juce::JSON::parse (after[1].toJson());
    EXPECT_TRUE ((bool) json["interrupted"]);
    EXPECT_EQ ((juce::int64) json["stoodAt"]["blockOffset"], 0x40000);
    EXPECT_EQ ((int) json["stoodAt"]["region"], 1);
}

TEST_F (UpdateHistoryFile, AWritersOwnEndOutweighsAnInterruptedOneWrittenWhileItRan)
{
    // A writer whose mark could not be made looks interrupted to the next
    // run, which ends it so; the writer's end, when it comes, is the truth.
    const UpdateHistory history (folder);
    auto running = attempt (7, 30000);
    running.id = UpdateHistory::makeId();
    // No holdWhileWriting comes before this start, so closeInterrupted takes the attempt for
    // abandoned although its writer goes on.
    ASSERT_TRUE (history.recordStart (running));
    ASSERT_EQ (history.closeInterrupted().size(), 1u);
    ASSERT_TRUE (history.read().at (0).interrupted);

    // Now the history holds two ends for one id. The writer's own replaces the interrupted one,
    // and the attempt is still listed once.
    ASSERT_TRUE (history.append (running));
    const auto read = history.read();
    ASSERT_EQ (read.size(), 1u);
    EXPECT_TRUE (read[0].succeeded());
    EXPECT_FALSE (read[0].interrupted);
    EXPECT_EQ (read[0].durationMs, 30000);
}

TEST_F (UpdateHistoryFile, ReadsTheLinesOfEarlierVersionsBesideTheNewOnes)
{
    // Lines as the program wrote them before attempts had starts.
    const UpdateHistory history (folder);
    ASSERT_TRUE (folder.prepare());
    // These lines have no id and no event, and the second has no deviceNumber either; each must be
    // read as a finished attempt of its own. Status 3636 is 0xE34, in agreement with the errorId
    // beside it. The file is written directly, not through append, which is why the folder had to
    // be prepared first.
    ASSERT_TRUE (history.getFile().replaceWithText (
        "{\"time\": \"2026-12-15T21:03:04.123Z\", \"deviceNumber\": 1, \"deviceVersion\": \"1.02\", \"deviceDateCode\": \"20240101\", "
        "\"updateVersion\": \"1.05\", \"package\": \"main image\", \"status\": 7, \"durationMs\": 41000}\n"
        "{\"time\": \"2026-12-15T21:05:00.000Z\", \"deviceVersion\": \"1.02\", \"updateVersion\": \"\", \"package\": \"DSP images\", "
        "\"status\": 3636, \"errorId\": \"0x0E34\", \"durationMs\": 900}\n"));

    auto started = attempt (0, 0, 1797368600000);
    started.id = UpdateHistory::makeId();
    ASSERT_TRUE (history.recordStart (started));

    const auto read = history.read();
    ASSERT_EQ (read.size(), 3u);
    EXPECT_TRUE (read[0].succeeded());
    EXPECT_EQ (read[0].deviceNumber, 1);
    EXPECT_EQ (read[0].durationMs, 41000);
    EXPECT_FALSE (read[0].interrupted);
    EXPECT_EQ (read[1].errorId(), "0x0E34");
    EXPECT_EQ (read[1].packageKind, "DSP images");
    // The new start has neither a mark nor an end, so it reads as interrupted; without a
    // checkpoint, its position is described in words instead of offsets.
    EXPECT_TRUE (read[2].interrupted);
    EXPECT_EQ (read[2].stoodAt.describe(), "before its first region");
}

TEST_F (UpdateHistoryFile, KeepsTheNewestAttemptsAndOnlyTheEndsOfFinishedOnes)
{
    const UpdateHistory history (folder, 10);

    auto open = attempt (0, 0);
    open.id = UpdateHistory::makeId();
    // Kept in a variable until the test ends: letting it go earlier would turn the open attempt
    // from in progress to interrupted.
    const auto mark = history.holdWhileWriting (open.id);

    for (int i = 0; i < 25; ++i)
    {
        auto a = attempt (7, i);
        a.id = UpdateHistory::makeId();
        // A finished attempt writes five lines here, one start, three checkpoints and one end, so
        // untrimmed the 25 of them would take 125 lines.
        ASSERT_TRUE (history.recordStart (a));
        for (int block = 0; block < 3; ++block)
        {
            TransferPoint point;
            point.region = 0;
            point.blockOffset = block * 0x20000;
            point.regionSize = 0x90000;
            ASSERT_TRUE (history.recordCheckpoint (a.id, point));
        }
        ASSERT_TRUE (history.append (a));

        // One still being written meanwhile, which must keep its start and its last checkpoint.
        if (i == 20)
            ASSERT_TRUE (history.recordStart (open));
        // The open attempt moves on by a block in each of the last five rounds, ending at (24 -
        // 20) * 0x20000. Trims that happen meanwhile must not drop its start or its newest
        // checkpoint.
        if (i >= 20)
        {
            TransferPoint point;
            point.region = 2;
            point.blockOffset = (i - 20) * 0x20000;
            point.regionSize = 0xB0000;
            ASSERT_TRUE (history.recordCheckpoint (open.id, point));
        }
    }

    const auto read = history.read();
    ASSERT_EQ (read.size(), 10u);
    int finished = 0;
    for (const auto& a : read)
        finished += a.succeeded() ? 1 : 0;
    // The open attempt started after number 20, so the newest ten are numbers 16 to 20, the open
    // one, and 21 to 24: nine finished and one in progress.
    EXPECT_EQ (finished, 9);
    EXPECT_EQ (read.back().durationMs, 24);

    // Looked up by its id, since its place in the list depends on how many attempts started after
    // it.
    const auto stillOpen = std::find_if (read.begin(), read.end(), [&] (const auto& a) { return a.id == open.id; });
    ASSERT_NE (stillOpen, read.end());
    EXPECT_TRUE (stillOpen->inProgress);
    EXPECT_EQ (stillOpen->stoodAt.region, 2);
    EXPECT_EQ (stillOpen->stoodAt.blockOffset, 4 * 0x20000);

    // Bounded: ten attempts' lines, and the few lines written since the last trim.
    EXPECT_LE (juce::StringArray::fromLines (history.getFile().loadFileAsString().trimEnd()).size(), 10 + 5 * 2);
}
}
