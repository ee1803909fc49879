// Whole updates against the virtual KVL-330: what reaches the device, in
// which reports, and that its memory ends up equal to the package.
#include <gtest/gtest.h>
#include "update/UpdateEngineTestAccess.h"

#include "engine_harness.h"
#include "update/ReportProtocol.h"

namespace
{
using engine_harness::UpdateRun;
using Bytes = std::vector<std::uint8_t>;

// Copies the half-open range from offset to offset + length. Nothing checks the bounds, so the
// caller must keep the whole range inside bytes.
Bytes slice (const Bytes& bytes, size_t offset, size_t length)
{
    return Bytes (bytes.begin() + (long) offset, bytes.begin() + (long) (offset + length));
}

// Copies the memory of each target from 241 to 247, so a test that calls this before the update
// can later prove which targets stayed untouched. Taken after the update, the comparison would
// prove nothing.
std::map<int, Bytes> snapshot (const VirtualDevice& device)
{
    std::map<int, Bytes> memory;
    for (int target = 241; target <= 247; ++target)
        memory[target] = device.memory (target);
    return memory;
}

// Byte 0 of a report is its target and byte 1 its command, so this reduces the traffic to its
// command sequence, in the order sent.
std::vector<int> commands (const std::vector<VirtualDevice::Report>& reports)
{
    std::vector<int> result;
    for (const auto& r : reports)
        result.push_back (r[1]);
    return result;
}

// Reads four bytes, lowest first: 00 00 1D 00 gives 0x1D0000. Each byte is widened to unsigned
// before its shift, so a top byte of 0x80 or more cannot run into the sign bit of an int.
std::uint32_t le32 (const VirtualDevice::Report& r, size_t at)
{
    return std::uint32_t (r[at]) | std::uint32_t (r[at + 1]) << 8
         | std::uint32_t (r[at + 2]) << 16 | std::uint32_t (r[at + 3]) << 24;
}

struct Range { std::uint32_t address, length; };

// Decodes the layout that begin and block-start reports share: address in bytes 2 to 5, a fixed
// 0xFF in byte 6, length in bytes 7 to 10. Use it only on those commands. A wrong separator fails
// the test but still returns the range, so the caller's own checks run too.
Range rangeOf (const VirtualDevice::Report& r)
{
    EXPECT_EQ (r[6], 0xFF);
    return { le32 (r, 2), le32 (r, 7) };
}

// Keeps the order of sending, so front() is the first such report and index n is the nth block's
// when there is one per block.
std::vector<VirtualDevice::Report> withCommand (const std::vector<VirtualDevice::Report>& reports, int command)
{
    std::vector<VirtualDevice::Report> result;
    for (const auto& r : reports)
        if (r[1] == command)
            result.push_back (r);
    return result;
}

// With every region absent there is nothing to add up, so computing the total reports false and
// leaves the total at 0.
TEST (EngineUpdate, ANewEngineHasNoRegionToWrite)
{
    engine_harness::usePrivateRuntimeFolder();
    UpdateEngine engine;

    for (const auto& region : UpdateEngineTestAccess::regions (engine))
    {
        EXPECT_EQ (region.state, regionAbsent);
        EXPECT_EQ (region.size, 0);
        EXPECT_EQ (region.fileOffset, 0);
        EXPECT_EQ (region.deviceAddress, 0);
    }
    EXPECT_FALSE (UpdateEngineTestAccess::computeTotalBytes (engine));
    EXPECT_EQ (engine.getTotalBytes(), 0);
}

// The device's date code differs from the image's, so region 0 is written along with the other
// three. The file holds the four regions back to back: 0x90000 + 0x90000 + 0xB0000 = 0x1D0000,
// where the last one starts.
TEST (EngineUpdate, MainImageWithANewDateCodeWritesAllFourRegions)
{
    VirtualDeviceOptions options;
    options.dateCode = 0x20230101;
    UpdateRun run (options);
    ASSERT_TRUE (run.connected());
    const auto image = run.addMainImage ("1.05", 0x20240315);
    const auto before = snapshot (*run.device);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    {
        EXPECT_EQ (run.engine().getFacts().deviceVersion, "1.02");
    }
    EXPECT_EQ (run.engine().getFacts().fileVersion, "1.05");
    EXPECT_EQ (run.engine().getTotalBytes(), 0x90000 + 0x90000 + 0xB0000 + 0x10000);

    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    EXPECT_EQ (run.status(), statusDone);
    EXPECT_EQ (run.engine().getProgress().load(), 1.0);

    const auto reports = run.reports();
    ASSERT_GE (reports.size(), 4u);
    EXPECT_EQ (reports[0][1], protocol::cmdStateQuery);
    EXPECT_EQ (reports[1][1], protocol::cmdInfoQuery);
    EXPECT_EQ (reports[2][0], 241);
    EXPECT_EQ (reports[2][1], protocol::cmdBeginUpdate);
    // The begin report goes to the first target written, 241, yet the range it carries is that of
    // the last region, the one for target 247.
    EXPECT_EQ (rangeOf (reports[2]).address, 0x1D0000u);
    EXPECT_EQ (rangeOf (reports[2]).length, 0x10000u);
    EXPECT_EQ (reports.back()[0], protocol::targetSystem);
    EXPECT_EQ (reports.back()[1], protocol::cmdFinish);
    // A region is cut into blocks of at most 0x20000 bytes and a remainder takes a block of its
    // own: 0x90000 is 4.5 blocks, so 5; 0xB0000 is 5.5, so 6; 0x10000 fits in 1.
    EXPECT_EQ (withCommand (reports, protocol::cmdBlockStart).size(), 5u + 5u + 6u + 1u);

    EXPECT_EQ (run.device->memory (241), slice (image, 0x000000, 0x90000));
    EXPECT_EQ (run.device->memory (242), slice (image, 0x090000, 0x90000));
    EXPECT_EQ (run.device->memory (243), slice (image, 0x120000, 0xB0000));
    EXPECT_EQ (run.device->memory (247), slice (image, 0x1D0000, 0x10000));
    for (int target = 244; target <= 246; ++target)
        EXPECT_EQ (run.device->memory (target), before.at (target)) << target;
}

// Equal date codes change two things: region 0 counts as up to date and is left out, and region 3
// shrinks from 0x10000 to 0x1000 bytes. The total is then 0x90000 + 0xB0000 + 0x1000 = 0x141000.
TEST (EngineUpdate, MainImageWithTheDevicesDateCodeSkipsRegionZero)
{
    VirtualDeviceOptions options;
    options.dateCode = 0x20240315;
    UpdateRun run (options);
    const auto image = run.addMainImage ("1.05", 0x20240315);
    const auto before = snapshot (*run.device);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    EXPECT_EQ (run.engine().getRegions()[0].state, regionUpToDate);
    EXPECT_EQ (run.engine().getTotalBytes(), 0x90000 + 0xB0000 + 0x1000);

    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    EXPECT_EQ (run.status(), statusDone);

    const auto reports = run.reports();
    const auto begins = withCommand (reports, protocol::cmdBeginUpdate);
    // One begin report opens the whole update, not one per region. With region 0 skipped it goes
    // to 242, and its length follows the shortened region 3.
    ASSERT_EQ (begins.size(), 1u);
    EXPECT_EQ (begins[0][0], 242);
    EXPECT_EQ (rangeOf (begins[0]).address, 0x1D0000u);
    EXPECT_EQ (rangeOf (begins[0]).length, 0x1000u);

    // Region 3 goes as one block of 0x1000 bytes: 66 chunks of 62, then 4.
    std::vector<VirtualDevice::Report> infoBlock;
    for (const auto& r : reports)
        if (r[0] == 247)
            infoBlock.push_back (r);
    ASSERT_FALSE (infoBlock.empty());
    EXPECT_EQ (infoBlock[0][1], protocol::cmdBlockStart);
    EXPECT_EQ (rangeOf (infoBlock[0]).address, 0x1D0000u);
    EXPECT_EQ (rangeOf (infoBlock[0]).length, 0x1000u);
    EXPECT_EQ (withCommand (infoBlock, protocol::cmdData).size(), 67u);
    const auto lengths = withCommand (infoBlock, protocol::cmdLastChunkLength);
    ASSERT_EQ (lengths.size(), 1u);
    EXPECT_EQ (lengths[0][2], 4);

    EXPECT_EQ (withCommand (reports, protocol::cmdBlockStart).front()[0], 242);
    EXPECT_EQ (run.device->memory (241), before.at (241));
    EXPECT_EQ (run.device->memory (242), slice (image, 0x090000, 0x90000));
    EXPECT_EQ (run.device->memory (243), slice (image, 0x120000, 0xB0000));

    // Only the first 0x1000 bytes of target 247 may change, so the expected memory is the old
    // content with that much of the image laid over it.
    auto expected247 = before.at (247);
    std::copy (image.begin() + 0x1D0000, image.begin() + 0x1D1000, expected247.begin());
    EXPECT_EQ (run.device->memory (247), expected247);
}

TEST (EngineUpdate, AllThreeDspImages)
{
    UpdateRun run;
    Bytes images[3];
    for (int i = 0; i < 3; ++i)
        images[i] = run.addDspImage (i);
    run.addMainImage ("1.05", 0x20240315);   // ignored beside DSP images
    const auto before = snapshot (*run.device);

    EXPECT_EQ (run.runUpdate(), statusDone);

    const auto reports = run.reports();
    EXPECT_EQ (reports[1][1], protocol::cmdBeginUpdate);   // no information query for DSP images
    EXPECT_EQ (reports[1][0], 244);
    // For DSP images the begin report carries a zero range, unlike the main image's, which names
    // region 3.
    EXPECT_EQ (rangeOf (reports[1]).address, 0u);
    EXPECT_EQ (rangeOf (reports[1]).length, 0u);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (run.device->memory (244 + i), images[i]) << i;
    for (int target = 241; target <= 243; ++target)
        EXPECT_EQ (run.device->memory (target), before.at (target));
    EXPECT_EQ (run.device->memory (247), before.at (247));
}

TEST (EngineUpdate, CymbalImageAloneGoesToTarget246InTwoBlocks)
{
    UpdateRun run;
    const auto image = run.addDspImage (2);
    const auto before = snapshot (*run.device);

    EXPECT_EQ (run.runUpdate(), statusDone);

    const auto reports = run.reports();
    const auto begins = withCommand (reports, protocol::cmdBeginUpdate);
    ASSERT_EQ (begins.size(), 1u);
    EXPECT_EQ (begins[0][0], 246);
    EXPECT_EQ (rangeOf (begins[0]).address, 0u);
    EXPECT_EQ (rangeOf (begins[0]).length, 0u);

    const auto starts = withCommand (reports, protocol::cmdBlockStart);
    ASSERT_EQ (starts.size(), 2u);
    // Block addresses are device addresses, not offsets in the image: the second block lies
    // 0x20000 after the first, while its data comes from image offset 0x20000.
    EXPECT_EQ (rangeOf (starts[0]).address, 0x180000u);
    EXPECT_EQ (rangeOf (starts[1]).address, 0x1A0000u);
    EXPECT_EQ (rangeOf (starts[1]).length, 0x20000u);

    // Each block's byte sum is the one the worker announced.
    const auto sums = withCommand (reports, protocol::cmdBlockChecksum);
    ASSERT_EQ (sums.size(), 2u);
    for (size_t b = 0; b < 2; ++b)
        EXPECT_EQ (le32 (sums[b], 2),
                   protocol::byteSum (image.data() + b * 0x20000, 0x20000)) << b;

    EXPECT_EQ (run.device->memory (246), image);
    for (int target = 241; target <= 247; ++target)
    {
        if (target != 246)
        {
            EXPECT_EQ (run.device->memory (target), before.at (target)) << target;
        }
    }
}

// Edge case of the chunking: 124 is 2 * 62, so the remainder is 0, but the last chunk is a full
// one and its length must be announced as 62.
TEST (EngineUpdate, BlockOfAMultipleOf62Bytes)
{
    UpdateRun run;
    const auto image = run.addDspImage (2);
    const auto before = snapshot (*run.device);

    ASSERT_EQ (run.pressOkAndWait(), statusReady);
    // Index 6 is the region of target 246. The size is changed after the ready state, when the
    // package has been scanned, and before the advance that starts writing. The total was already
    // worked out by then, so it has to be set to match.
    UpdateEngineTestAccess::regions (run.engine())[6].size = 124;   // one block of exactly two chunks
    UpdateEngineTestAccess::setTotalBytes (run.engine(), 124);
    run.pressAdvance();
    ASSERT_TRUE (run.waitForWorker());
    EXPECT_EQ (run.status(), statusDone);

    const auto reports = run.reports();
    ASSERT_EQ (reports.size(), 9u);
    // The length report, 7, comes just before the last data report, 3, so the device knows how
    // much of that chunk counts before it arrives.
    EXPECT_EQ (commands (reports), (std::vector<int> { 0, 8, 2, 3, 7, 3, 4, 5, 6 }));
    EXPECT_EQ (rangeOf (reports[2]).length, 124u);
    EXPECT_EQ (reports[4][2], 62);
    EXPECT_EQ (Bytes (reports[5].begin() + 2, reports[5].end()), slice (image, 62, 62));

    auto expected = before.at (246);
    std::copy (image.begin(), image.begin() + 124, expected.begin());
    EXPECT_EQ (run.device->memory (246), expected);
}

TEST (EngineUpdate, BusyBlockIsPolledUntilWritten)
{
    VirtualDeviceOptions options;
    options.busyPolls = 10;
    UpdateRun run (options);
    const auto image = run.addDspImage (2);

    EXPECT_EQ (run.runUpdate(), statusDone);

    // Ten busy answers and one "written" per block: eleven polls each.
    std::vector<int> runs;
    // Counts consecutive status polls. The next other command closes a run: exchange stores the
    // count and resets it to 0. A block's polls are always followed by another command here, the
    // next block start or the finish, so the last run is stored too.
    int polls = 0;
    for (const auto c : commands (run.reports()))
    {
        if (c == protocol::cmdBlockStatus)
            ++polls;
        else if (polls > 0)
            runs.push_back (std::exchange (polls, 0));
    }
    EXPECT_EQ (runs, (std::vector<int> { 11, 11 }));
    EXPECT_EQ (run.device->memory (246), image);
}

TEST (EngineUpdate, ProgressRisesAndReachesOneOnlyWhenDone)
{
    UpdateRun run;
    run.addDspImage (1);
    run.addDspImage (2);

    std::vector<double> seen;
    bool fullBeforeDone = false;

    // The callback samples the engine while the update runs. Values seen once the status is done
    // are left out, since 1.0 is allowed there.
    const auto finalStatus = run.runUpdate ([&]
    {
        // Progress first: it reaches 1.0 only after the status became done.
        const auto value = run.engine().getProgress().load();
        const auto status = run.status();
        if (status != statusDone)
        {
            fullBeforeDone = fullBeforeDone || value >= 1.0;
            seen.push_back (value);
        }
    });

    EXPECT_EQ (finalStatus, statusDone);
    EXPECT_FALSE (fullBeforeDone);
    EXPECT_EQ (run.engine().getProgress().load(), 1.0);
    // Guards the order check below, which a handful of samples would pass too easily. Equal
    // neighbours count as sorted, so progress may pause but not fall.
    ASSERT_GT (seen.size(), 10u);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_GT (seen.back(), 0.5);
}

TEST (EngineUpdate, OkIsIgnoredWhileTheFirstQueriesRun)
{
    VirtualDeviceOptions options;
    // 300000 microseconds is 0.3 s a reply, which leaves time for a second click while the first
    // queries are still unanswered.
    options.replyDelayUs = 300000;
    UpdateRun run (options);
    run.addMainImage ("1.05", 0x20240315);

    run.component->getAdvanceButton()->triggerClick();
    // The worker is already busy while the status still reads idle, so the status alone cannot
    // tell that a click must be ignored. Both are checked before the second click.
    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.engine().isWorking(); }, 5000));
    ASSERT_EQ (run.status(), statusIdle);

    // A second scan now would find no package at all.
    run.file ("KVL330v105.bin").deleteFile();
    run.component->getAdvanceButton()->triggerClick();

    ASSERT_TRUE (engine_harness::pumpUntil ([&] { return run.status() != statusIdle; }, 10000));
    EXPECT_EQ (run.status(), statusReady);
    // The facts and regions still come from the first scan, made before the file was deleted; a
    // second scan would have replaced them.
    EXPECT_EQ (run.engine().getFacts().packageFlags, 8);
    EXPECT_EQ (run.engine().getRegions()[1].state, regionToWrite);
}
}
