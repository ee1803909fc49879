// The status word: which writes take effect, and that a cancel survives a
// worker that keeps writing at the same moment.
#include "status/UpdateStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (StatusWord, SetStatusNeverReplacesCancel)
{
    const struct { int before; int written; int after; } cases[] = {
        { statusIdle,      statusReady,     statusReady },
        { statusReady,     errNoReply,      errNoReply },
        { errProtocol,     statusDone,      statusDone },      // only a cancel is protected
        { errCancelled,    statusDone,      errCancelled },
        { errCancelled,    errProtocol,     errCancelled },
        { errCancelled,    statusIdle,      errCancelled },
    };

    for (auto& c : cases)
    {
        // A new word for each row, because a cancel left by one row would block the writes of the
        // next.
        StatusWord word;
        word.setDirect (c.before);
        word.setStatus (c.written);
        EXPECT_EQ (word.get(), c.after) << std::hex << c.before << " <- " << c.written;
    }
}

TEST (StatusWord, GroupsFollowTheErrorRanges)
{
    EXPECT_TRUE (isFileError (errNoUpdateFile));
    EXPECT_TRUE (isFileError (errFileCrc));
    EXPECT_FALSE (isFileError (errDeviceInfo));
    EXPECT_FALSE (isFileError (statusDone));

    EXPECT_TRUE (isError (errNoUpdateFile));
    EXPECT_TRUE (isError (errCancelled));
    EXPECT_TRUE (isError (errProtocol));
    EXPECT_FALSE (isError (statusDone));
    EXPECT_FALSE (isError (0xE42));

    // Goes over the plain numbers so that steps without a name here are checked too. Steps 1 and 2
    // can be cancelled (see the last test) but are not transfer steps.
    for (int s = statusIdle; s <= statusDone; ++s)
        EXPECT_EQ (isTransferStep (s), s >= 3 && s <= 6) << s;
}

TEST (StatusWord, CancelRacingWithWorkerWritesStaysCancelled)
{
    // How the two threads interleave is chance, so one round proves little. Many rounds give a
    // write that checks and then stores in two separate steps the chance to overwrite the cancel.
    for (int round = 0; round < 200; ++round)
    {
        StatusWord word;
        word.setDirect (statusBlockData);
        std::atomic<bool> go { false };

        std::thread worker ([&]
        {
            // Spins until the main thread is ready, so that the time taken to start a thread does
            // not keep the two sides apart.
            while (! go) {}
            // A worker that goes on writing steps after the device was pulled.
            for (int i = 0; i < 2000; ++i)
                word.setStatus (statusBlockStart + (i % 4));
        });

        go = true;
        std::this_thread::yield();
        // May land before, amid or after the 2000 writes; the word must end as errCancelled in
        // each case.
        word.setDirect (errCancelled);
        // Joined before the check, so that the worker's last write has been made and a late
        // overwrite cannot be missed.
        worker.join();

        ASSERT_EQ (word.get(), errCancelled) << "round " << round;
    }
}

TEST (StatusWord, CancelTakesEffectOnlyWhileAnUpdateIsUnderWay)
{
    // The casts give the braced list a single element type, which the range-for needs.
    for (int before : { (int) statusIdle, 1, 2, 3, 4, 5, 6, (int) statusDone, (int) errNoReply, (int) errProtocol })
    {
        StatusWord word;
        word.setDirect (before);
        const bool cancelled = word.cancelIfUnderWay();
        EXPECT_EQ (cancelled, before >= 1 && before <= 6) << before;
        // From 4 the call returns true and the word becomes errCancelled; from statusDone it
        // returns false and the word keeps its value.
        EXPECT_EQ (word.get(), cancelled ? (int) errCancelled : before) << before;
    }
}
