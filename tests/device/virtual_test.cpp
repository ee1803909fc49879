// The virtual KVL-330 on its own, reached straight through the device library
// (no window): block checks, when memory changes, the requests it refuses,
// and the program's memory folder and runtime-folder check.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"

#include <fstream>
#include <numeric>
#include <sys/stat.h>

using namespace devicetest;

namespace
{
    // Builds command 4, which closes a block: byte 0 holds the target, byte 1 the command, and the
    // sum follows from byte 2, low byte first.
    Report checksum (int target, std::uint32_t sum)
    {
        auto r = makeReport ((std::uint8_t) target, 4);
        putLe32 (r, 2, sum);
        return r;
    }

    // Each byte is 7 above the one before, modulo 256: seed 3 gives 3, 10, 17. As 7 is odd, no
    // value repeats within 256 bytes, so data stored at a wrong offset shows up in the memory
    // comparisons.
    std::vector<std::uint8_t> pattern (size_t length, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes (length);
        for (size_t i = 0; i < length; ++i)
            bytes[i] = (std::uint8_t) (seed + i * 7);
        return bytes;
    }

    // The starting value sets the type of the sum. Being 32 bits wide, it keeps carries that a
    // byte would lose.
    std::uint32_t byteSum (const std::vector<std::uint8_t>& bytes)
    {
        return std::accumulate (bytes.begin(), bytes.end(), std::uint32_t (0));
    }

    // Gives -1 when no device is listed, so the callers' check for at least 1 also catches an
    // empty list.
    int firstDeviceNumber()
    {
        std::int32_t numbers[128];
        return HID_EnumHIDno (numbers) > 0 ? numbers[0] : -1;
    }

    class VirtualDeviceTest : public ::testing::Test
    {
    protected:
        // The device goes in before HID_Start, so that the listing afterwards finds it. Returns
        // void because the ASSERT macros need that.
        void plugIn (VirtualDeviceOptions options = {})
        {
            device = std::make_unique<VirtualDevice> (std::move (options));
            ASSERT_TRUE (device->plugIn());
            ASSERT_NE (HID_Start(), 0);
            number = firstDeviceNumber();
            ASSERT_GE (number, 1);
        }

        // Runs before the fixture's members are destroyed, so the library stops while the device
        // still exists.
        void TearDown() override   { HID_Stop(); }

        // The reply code and error number of one exchange.
        std::pair<int, int> send (const Report& request)
        {
            auto reply = exchangeReport (number, request);
            EXPECT_TRUE (reply.has_value());
            // Real replies hold bytes from 0 to 255, so -1 matches no expected code and the
            // caller's own check fails as well.
            if (! reply)
                return { -1, -1 };
            EXPECT_EQ ((*reply)[0], request[0]);
            return { (*reply)[1], (*reply)[2] };
        }

        // Block start and data as the updater sends them; false if any is refused.
        bool sendBlockData (int target, std::uint32_t address, const std::vector<std::uint8_t>& bytes)
        {
            if (send (blockStart (target, address, (std::uint32_t) bytes.size())).first != 0x80)
                return false;

            // A data report carries up to 62 bytes after its two leading ones, so 100 bytes go out
            // as 62 and then 38.
            for (size_t i = 0; i < bytes.size(); i += 62)
            {
                const size_t n = std::min<size_t> (62, bytes.size() - i);
                // The last chunk's length is announced with command 7 before its data, even when
                // the chunk is full: for 124 bytes the second pass has i = 62, and 62 + 62 reaches
                // the size, so 62 is announced.
                if (i + 62 >= bytes.size())
                {
                    auto announce = makeReport ((std::uint8_t) target, 7);
                    announce[2] = (std::uint8_t) n;
                    if (send (announce).first != 0x80)
                        return false;
                }
                auto data = makeReport ((std::uint8_t) target, 3);
                std::copy_n (bytes.begin() + (long) i, n, data.begin() + 2);
                if (send (data).first != 0x80)
                    return false;
            }
            return true;
        }

        // Declared before device, so it is made first and destroyed last, and the device is gone
        // before its folder is.
        ScopedRuntimeFolder folder;
        std::unique_ptr<VirtualDevice> device;
        int number = -1;
    };
}

TEST_F (VirtualDeviceTest, RefusesABlockWithAWrongSumWithErrorTwoAndKeepsItsMemory)
{
    plugIn();
    const auto before = device->memory (245);
    const auto bytes = pattern (100, 3);

    ASSERT_TRUE (sendBlockData (245, 0x160000, bytes));
    // A sum that is off by one is enough for refusal; the second number of the pair is the error.
    EXPECT_EQ (send (checksum (245, byteSum (bytes) + 1)), std::make_pair (0x81, 2));
    // The refused sum leaves nothing to write, so asking for the status with command 5 is refused
    // too.
    EXPECT_EQ (send (makeReport (245, 5)).first, 0x81);
    EXPECT_EQ (device->memory (245), before);
    EXPECT_EQ (device->blocksWritten(), 0u);
}

TEST_F (VirtualDeviceTest, CommitsABlockOnlyWhenItsStatusSaysWritten)
{
    VirtualDeviceOptions options;
    options.busyPolls = 2;
    plugIn (options);

    const auto bytes = pattern (124, 9);   // a multiple of 62: the last chunk is a full one
    auto expected = device->memory (246);
    // Address 0x180100 lies 0x100 bytes into target 246, so only 124 bytes from there may differ
    // from the earlier memory.
    std::copy (bytes.begin(), bytes.end(), expected.begin() + 0x100);
    const auto before = device->memory (246);

    ASSERT_TRUE (sendBlockData (246, 0x180100, bytes));
    EXPECT_EQ (send (checksum (246, byteSum (bytes))).first, 0x80);
    // An accepted checksum alone changes nothing; the write shows only once a status request
    // answers 0x85.
    EXPECT_EQ (device->memory (246), before);

    // With busyPolls at 2, two status requests answer busy, 0x83 and then 0x84, and the third
    // answers 0x85.
    EXPECT_EQ (send (makeReport (246, 5)).first, 0x83);
    EXPECT_EQ (send (makeReport (246, 5)).first, 0x84);
    EXPECT_EQ (device->memory (246), before);

    EXPECT_EQ (send (makeReport (246, 5)).first, 0x85);
    EXPECT_EQ (device->memory (246), expected);
    EXPECT_EQ (device->blocksWritten(), 1u);
}

TEST_F (VirtualDeviceTest, RefusesRequestsOutOfRangeOrOutOfTurnWithErrorFive)
{
    plugIn();
    auto lastChunk = [] (int n) { auto r = makeReport (245, 7); r[2] = (std::uint8_t) n; return r; };

    struct Case { const char* what; std::vector<Report> lead; Report request; };
    // The order matters: "data without a block" comes before any case whose lead opens a block.
    // The block running past the target starts on its last byte, 0x17FFFF, and needs one more. A
    // plain data report counts as 62 bytes, too many for a block of 10 and too few for one of 100.
    const Case cases[] = {
        { "block start below the target",   {}, blockStart (245, 0x15FFFF, 2) },
        { "block running past the target",  {}, blockStart (245, 0x160000 + 0x1FFFF, 2) },
        { "block of no bytes",              {}, blockStart (245, 0x160000, 0) },
        { "block above 0x20000 bytes",      {}, blockStart (243, 0x120000, 0x20001) },
        { "unknown target",                 {}, blockStart (240, 0, 2) },
        { "data without a block",           {}, makeReport (245, 3) },
        { "last chunk of 0 bytes",          { blockStart (245, 0x160000, 10) }, lastChunk (0) },
        { "last chunk of 63 bytes",         { blockStart (245, 0x160000, 10) }, lastChunk (63) },
        { "data beyond the block",          { blockStart (245, 0x160000, 10) }, makeReport (245, 3) },
        { "checksum before all data",       { blockStart (245, 0x160000, 100), makeReport (245, 3) }, checksum (245, 0) },
        { "unknown command",                {}, makeReport (0xF0, 9) },
    };

    // One device serves all the cases in turn, so a block left unfinished by one case must not
    // stop the next from starting its own.
    for (auto& c : cases)
    {
        for (auto& r : c.lead)
            ASSERT_EQ (send (r).first, 0x80) << c.what;
        EXPECT_EQ (send (c.request), std::make_pair (0x81, 5)) << c.what;
    }
    EXPECT_EQ (device->blocksWritten(), 0u);
}

//==============================================================================
namespace
{
    // A file that can't be opened reads as empty, which then fails the size or content comparison.
    std::vector<std::uint8_t> readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }
}

TEST_F (VirtualDeviceTest, ProgramKeepsItsMemoryInTheFlashFolderBetweenRuns)
{
    const auto flash = folder.path() + "/flash";
    const auto bytes = pattern (100, 42);

    {
        VirtualDeviceProcess program ({ "--flash-dir", flash, "--version", "2.07", "--date-code", "20231224", "--busy-polls", "1" });
        // Waiting for this line makes sure the device is there before HID_Start looks for it.
        ASSERT_EQ (program.readLine().rfind ("plugged in: ", 0), 0u);
        ASSERT_NE (HID_Start(), 0);
        number = firstDeviceNumber();
        ASSERT_GE (number, 1);

        auto info = exchangeReport (number, makeReport (0xF0, 1));
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ ((*info)[1], 0x82);
        // The date code comes back as two decimal digits to a byte, so 20231224 reads 0x20, 0x23,
        // 0x12, 0x24. The version follows as text from byte 7.
        EXPECT_EQ (std::vector<int> ((*info).begin() + 2, (*info).begin() + 6), (std::vector<int> { 0x20, 0x23, 0x12, 0x24 }));
        EXPECT_EQ (std::string ((*info).begin() + 7, (*info).begin() + 11), "2.07");

        ASSERT_TRUE (sendBlockData (245, 0x160000, bytes));
        ASSERT_EQ (send (checksum (245, byteSum (bytes))).first, 0x80);
        // One busy poll was asked for, so 0x83 comes once and 0x85 follows directly.
        EXPECT_EQ (send (makeReport (245, 5)).first, 0x83);
        EXPECT_EQ (send (makeReport (245, 5)).first, 0x85);

        HID_Stop();
        program.sendSignal (SIGTERM);
        // The files are read only after the program has ended; exit code 0 shows that it handled
        // the signal instead of being killed by it.
        EXPECT_EQ (program.waitForExit(), 0);
    }

    for (int target = 241; target <= 247; ++target)
        EXPECT_EQ ((int) readFile (flash + "/target-" + std::to_string (target) + ".bin").size(), virtualTargetSize (target)) << target;

    // New memory is all 0xFF, and 0x160000 is the first address of target 245, so the block sits
    // at the start of its file.
    auto expected = std::vector<std::uint8_t> ((size_t) virtualTargetSize (245), 0xFF);
    std::copy (bytes.begin(), bytes.end(), expected.begin());
    EXPECT_EQ (readFile (flash + "/target-245.bin"), expected);
    EXPECT_TRUE (std::filesystem::is_empty (folder.deviceFolder())) << "the socket must be gone";

    // A second run loads the memory; the identity options only seed new memory.
    {
        VirtualDeviceProcess program ({ "--flash-dir", flash, "--version", "9.99", "--date-code", "20250101" });
        ASSERT_EQ (program.readLine().rfind ("plugged in: ", 0), 0u);
        ASSERT_NE (HID_Start(), 0);
        number = firstDeviceNumber();

        auto info = exchangeReport (number, makeReport (0xF0, 1));
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (std::string ((*info).begin() + 7, (*info).begin() + 11), "2.07");
        // The last byte of the date code: the stored date gives 0x24, where this run's option
        // would have given 0x01.
        EXPECT_EQ ((*info)[5], 0x24);

        program.sendSignal (SIGINT);
        EXPECT_EQ (program.waitForExit(), 0);
    }
    EXPECT_EQ (readFile (flash + "/target-245.bin"), expected);
}

TEST (VirtualDeviceProgram, RefusesAnUnsafeRuntimeFolder)
{
    ScopedRuntimeFolder folder;
    ASSERT_EQ (::mkdir (folder.deviceFolder().c_str(), 0700), 0);
    // Set separately because the umask cuts down the mode given to mkdir: with 022, 0777 would
    // become 0755.
    ASSERT_EQ (::chmod (folder.deviceFolder().c_str(), 0777), 0);

    VirtualDeviceProcess program ({});
    // An empty line means the program ended without ever reporting a device plugged in.
    EXPECT_EQ (program.readLine(), "");
    EXPECT_NE (program.waitForExit(), 0);
    EXPECT_NE (program.readAllErrors().find (folder.deviceFolder()), std::string::npos);
}
