// kvl330-virtual serving a bench, reached through the real device library:
// several units at once (one process with --units, or several processes),
// each with its own device number, memory folder and answers; and a line of
// units plugged one after another, each unplugged after its finish report.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <set>

using namespace devicetest;

namespace
{
    std::vector<int> deviceNumbers()
    {
        std::int32_t numbers[128];
        const int count = HID_EnumHIDno (numbers);
        // A negative count is taken as zero, so a failed call gives an empty list and not an
        // invalid range.
        return std::vector<int> (numbers, numbers + std::max (0, count));
    }

    bool startsWith (const std::string& text, const std::string& prefix)
    {
        // A text shorter than the prefix does not match, so the empty line read at the end of a
        // program's output fails the check too.
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    std::vector<std::uint8_t> readFile (const std::string& path)
    {
        // A file that cannot be opened gives an empty vector, which the callers' comparisons of
        // size or content then catch.
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }

    std::vector<std::uint8_t> pattern (std::size_t length, std::uint8_t seed)
    {
        std::vector<std::uint8_t> bytes (length);
        // The sum wraps at 256: seed 1 gives 1, 14, 27 and so on, and index 20 gives 261, stored
        // as 5. Different seeds differ from the first byte on, so a block tells which write it
        // came from.
        for (std::size_t i = 0; i < length; ++i)
            bytes[i] = (std::uint8_t) (seed + i * 13);
        return bytes;
    }

    // The reply code and error number of one exchange with a device number.
    std::pair<int, int> send (int number, const Report& request)
    {
        // Byte 0 of a reply repeats the target, byte 1 is the reply code and byte 2 the error
        // number. A missing reply or one from another target gives -1 twice, which no real pair of
        // bytes can equal.
        const auto reply = exchangeReport (number, request);
        if (! reply || (*reply)[0] != request[0])
            return { -1, -1 };
        return { (*reply)[1], (*reply)[2] };
    }

    // One block of fewer than 62 bytes into target 245, as the updater sends
    // it, polled until written; false at the first refusal.
    bool writeSmallBlock (int number, std::uint32_t offset, const std::vector<std::uint8_t>& bytes)
    {
        // The payload starts at byte 2 of a 64-byte report, which leaves room for 62 bytes; a
        // longer block would be copied past its end.
        auto announce = makeReport (245, 7);
        announce[2] = (std::uint8_t) bytes.size();
        auto data = makeReport (245, 3);
        std::copy (bytes.begin(), bytes.end(), data.begin() + 2);
        auto sum = makeReport (245, 4);
        // The sum is kept in 32 bits and stored low byte first. For pattern (30, 1) it is 3125, or
        // 0x0C35, so bytes 2 to 5 become 35 0C 00 00.
        putLe32 (sum, 2, std::accumulate (bytes.begin(), bytes.end(), std::uint32_t (0)));

        // The order matters: block start, length, data, checksum. Each must be answered with 0x80
        // before the next is sent.
        for (const auto& request : { blockStart (245, 0x160000 + offset, (std::uint32_t) bytes.size()), announce, data, sum })
            if (send (number, request).first != 0x80)
                return false;

        // 0x85 means written; 0x83 and 0x84 mean ask again, and any other code ends the wait as a
        // failure. Ten polls leave room for the one or two busy answers that the tests ask for
        // with --busy-polls.
        for (int poll = 0; poll < 10; ++poll)
        {
            const int code = send (number, makeReport (245, 5)).first;
            if (code == 0x85)
                return true;
            if (code != 0x83 && code != 0x84)
                return false;
        }
        return false;
    }

    // Version text and date code bytes from the information query.
    std::string identity (int number)
    {
        const auto info = exchangeReport (number, makeReport (0xF0, 1));
        if (! info || (*info)[1] != 0x82)
            return "no information reply";
        char date[16];
        // The date is held as hex digits: the bytes 20 24 01 01 print as "20240101". The version
        // is the four characters in bytes 7 to 10; byte 6 is passed over.
        std::snprintf (date, sizeof date, "%02X%02X%02X%02X", (*info)[2], (*info)[3], (*info)[4], (*info)[5]);
        return std::string ((*info).begin() + 7, (*info).begin() + 11) + " " + date;
    }

    std::string target245 (const std::string& folder)
    {
        return folder + "/target-245.bin";
    }

    class VirtualBench : public ::testing::Test
    {
    protected:
        // Runs after a failed assertion as well, so a session left open does not reach into the
        // next test. The folder member is destroyed after this.
        void TearDown() override   { HID_Stop(); }
        ScopedRuntimeFolder folder;
    };
}

TEST_F (VirtualBench, SeveralUnitsAtOnceEachHaveTheirOwnNumberAndAnswer)
{
    // A unit count of 0 stands for a program started without --units. It still serves one device,
    // but announces it by its path and not by a unit number.
    struct Case { const char* what; std::vector<std::vector<std::string>> processes; std::vector<int> unitsPerProcess; };
    const Case cases[] = {
        { "one process with three units",    { { "--units", "3" } },            { 3 } },
        { "three processes side by side",    { {}, {}, {} },                    { 0, 0, 0 } },
        { "a bench beside a single unit",    { { "--units", "2" }, {} },        { 2, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::unique_ptr<VirtualDeviceProcess>> programs;
        std::size_t expected = 0;

        for (std::size_t p = 0; p < c.processes.size(); ++p)
        {
            programs.push_back (std::make_unique<VirtualDeviceProcess> (c.processes[p]));
            const int units = c.unitsPerProcess[p];
            // The two forms of the line differ: "plugged in: " is followed by the device folder
            // here, and by "unit 1 at " with --units. Reading them also makes sure that the units
            // are there before the library starts.
            if (units == 0)
                ASSERT_TRUE (startsWith (programs.back()->readLine(), "plugged in: " + folder.deviceFolder()));
            for (int u = 1; u <= units; ++u)
                ASSERT_TRUE (startsWith (programs.back()->readLine(), "plugged in: unit " + std::to_string (u) + " at "));
            // A plain program counts as one unit, so the last case expects 2 + 1 = 3 devices.
            expected += (std::size_t) std::max (1, units);
        }

        ASSERT_NE (HID_Start(), 0);
        ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().size() == expected; }));
        const auto numbers = deviceNumbers();
        // A set drops duplicates, so two units sharing a number would make it smaller than
        // expected.
        EXPECT_EQ (std::set<int> (numbers.begin(), numbers.end()).size(), expected) << "each unit has its own number";

        for (int number : numbers)
        {
            EXPECT_EQ (HID_GetDeviceType (number), 402) << number;
            EXPECT_EQ (send (number, makeReport (0xF0, 0)), std::make_pair (0x80, 0)) << number;
            EXPECT_EQ (identity (number), "1.02 20240101") << number;
        }
        // The library lets go of the devices before the programs are told to end; the next case
        // opens a session of its own.
        HID_Stop();

        for (std::size_t p = 0; p < programs.size(); ++p)
        {
            programs[p]->sendSignal (SIGTERM);
            // The lines must come in unit order. For a program without --units the loop does not
            // run, and only its exit code is checked.
            for (int u = 1; u <= c.unitsPerProcess[p]; ++u)
                EXPECT_EQ (programs[p]->readLine(), "unplugged: unit " + std::to_string (u));
            EXPECT_EQ (programs[p]->waitForExit(), 0);
        }
        EXPECT_TRUE (std::filesystem::is_empty (folder.deviceFolder())) << "every socket is gone";
    }
}

TEST_F (VirtualBench, EachUnitOfABenchKeepsItsMemoryInItsOwnFolder)
{
    // The program is given this one folder and makes unit-1, unit-2 and unit-3 below it.
    const auto flash = folder.path() + "/bench";
    {
        VirtualDeviceProcess program ({ "--units", "3", "--flash-dir", flash, "--busy-polls", "1" });
        for (int u = 1; u <= 3; ++u)
            ASSERT_TRUE (startsWith (program.readLine(), "plugged in: unit " + std::to_string (u)));

        ASSERT_NE (HID_Start(), 0);
        ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().size() == 3; }));

        // A different block to each device number, all three under way at once.
        const auto numbers = deviceNumbers();
        // The seeds are 1, 2 and 3 in the order of the device list. Nothing says that this is also
        // the order of the units, which is why the result is compared as a set.
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_TRUE (writeSmallBlock (numbers[i], 0, pattern (40, (std::uint8_t) (i + 1)))) << numbers[i];

        HID_Stop();
        program.sendSignal (SIGINT);
        // The files are read only after the program has ended, so its writes are complete by then.
        EXPECT_EQ (program.waitForExit(), 0);
    }

    // Each folder holds exactly one of the three blocks, and no two the same.
    std::set<std::vector<std::uint8_t>> written;
    for (int u = 1; u <= 3; ++u)
    {
        const auto memory = readFile (target245 (flash + "/unit-" + std::to_string (u)));
        // This has to be an ASSERT: the lines below step 40 bytes into the vector, which would be
        // out of range for a missing or short file.
        ASSERT_EQ ((int) memory.size(), virtualTargetSize (245)) << u;
        // Bytes beyond the block must still be 0xFF, so a write that ran past its 40 bytes would
        // show.
        EXPECT_TRUE (std::all_of (memory.begin() + 40, memory.end(), [] (std::uint8_t b) { return b == 0xFF; })) << u;
        written.insert (std::vector<std::uint8_t> (memory.begin(), memory.begin() + 40));
    }
    // Equal sets mean one block per folder: if two units shared a memory or a block went to the
    // wrong one, a pattern would be missing.
    const std::set<std::vector<std::uint8_t>> sent { pattern (40, 1), pattern (40, 2), pattern (40, 3) };
    EXPECT_EQ (written, sent);
}

TEST_F (VirtualBench, ALinePlugsEachUnitOnlyAfterTheOneBeforeGotItsFinishReport)
{
    const auto a = folder.path() + "/line/a";
    const auto b = folder.path() + "/line/b";
    const auto lineFile = folder.path() + "/line.txt";
    {
        std::ofstream out (lineFile);
        // The comment and the blank line must not count as units, and the double space and the tab
        // must separate options like a single space. The third line names the folder of the first
        // again, with another identity.
        out << "# a line of three: unit a, unit b with a fault, unit a plugged in again\n"
            << "--flash-dir " << a << " --version 1.00 --date-code 20240101\n"
            << "\n"
            << "--flash-dir " << b << "  --version 2.00\t--date-code 20250202 --error 2=7\n"
            << "--flash-dir " << a << " --version 9.99 --date-code 20991231\n";
    }

    // A command-line option applies to every unit of the line.
    VirtualDeviceProcess program ({ "--line", lineFile, "--busy-polls", "2" });
    // The library starts without waiting for the first unit, so units can arrive and leave while
    // one session runs.
    ASSERT_NE (HID_Start(), 0);
    // Device numbers already used. A new unit must come with a number that is not in here, which
    // keeps the wait below from taking a unit that is just leaving for the next one.
    std::set<int> seen;

    // The reply to the block start decides which branch a step takes; offset and seed matter only
    // where it is 0x80.
    struct Step { const char* identity; int blockStartReply; std::uint32_t offset; std::uint8_t seed; };
    const Step steps[] = {
        { "1.00 20240101", 0x80, 0x000, 1 },
        { "2.00 20250202", 0x81, 0,     0 },   // its fault refuses the block start
        { "1.00 20240101", 0x80, 0x100, 3 },   // the memory of unit a, not the line's new identity
    };

    for (std::size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        const auto unit = "unit " + std::to_string (i + 1);
        SCOPED_TRACE (unit);
        ASSERT_TRUE (startsWith (program.readLine(), "plugged in: " + unit + " at "));
        ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().size() == 1 && seen.count (deviceNumbers()[0]) == 0; }));
        const int number = deviceNumbers()[0];
        seen.insert (number);

        EXPECT_EQ (identity (number), step.identity);
        if (step.blockStartReply == 0x80)
            EXPECT_TRUE (writeSmallBlock (number, step.offset, pattern (30, step.seed)));
        else
            EXPECT_EQ (send (number, blockStart (245, 0x160000, 30)), std::make_pair (0x81, 7));

        // Served and still there: the next unit waits for the finish report.
        EXPECT_EQ (send (number, makeReport (0xF0, 0)).first, 0x80);
        // The list must hold this unit alone, which shows that the next one has not been plugged
        // early.
        EXPECT_EQ (deviceNumbers(), std::vector<int> { number });

        const auto finish = makeReport (0xF0, 6);
        // Sent with HID_Write and not as an exchange, since the test waits for the unit to leave
        // and not for a reply.
        ASSERT_EQ (HID_Write (number, finish.data(), 64), 1);
        // Any other list ends the wait, be it empty or already showing the next unit, because the
        // gap between two units may be too short to catch.
        ASSERT_TRUE (waitUntil ([&] { return deviceNumbers() != std::vector<int> { number }; })) << "unplugged after the finish report";
        // An exact comparison: a unit that left too soon would have "before its finish report"
        // after its number.
        EXPECT_EQ (program.readLine(), "unplugged: " + unit);
    }

    EXPECT_EQ (program.readLine(), "") << "nothing after the last unit";
    EXPECT_EQ (program.waitForExit(), 0);

    // Unit a holds both of its updates; unit b nothing but its identity.
    auto expectedA = std::vector<std::uint8_t> ((std::size_t) virtualTargetSize (245), 0xFF);
    const auto first = pattern (30, 1), second = pattern (30, 3);
    std::copy (first.begin(), first.end(), expectedA.begin());
    std::copy (second.begin(), second.end(), expectedA.begin() + 0x100);
    EXPECT_EQ (readFile (target245 (a)), expectedA);
    // The block start was refused, so no data was sent and the memory must still be blank.
    EXPECT_EQ (readFile (target245 (b)), std::vector<std::uint8_t> ((std::size_t) virtualTargetSize (245), 0xFF));
    // The identity is stored as a target of its own, with the version text in its first four
    // bytes.
    const auto identityB = readFile (b + "/target-247.bin");
    ASSERT_EQ ((int) identityB.size(), virtualTargetSize (247));
    EXPECT_EQ (std::string (identityB.begin(), identityB.begin() + 4), "2.00");
}

TEST_F (VirtualBench, ALineMovesOnWhenAUnitIsPulledEarlyAndStopsOnRequest)
{
    const auto lineFile = folder.path() + "/line.txt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the program reads it.
    std::ofstream (lineFile) << "--unplug-after 1\n--version 2.00\n--version 3.00\n";

    VirtualDeviceProcess program ({ "--line", lineFile });
    ASSERT_NE (HID_Start(), 0);

    ASSERT_TRUE (startsWith (program.readLine(), "plugged in: unit 1 at "));
    ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().size() == 1; }));
    const int first = deviceNumbers()[0];
    // This one report is what "--unplug-after 1" waits for. The reply is not awaited, as the unit
    // is on its way out.
    ASSERT_EQ (HID_Write (first, makeReport (0xF0, 0).data(), 64), 1);
    // Unit 2 may already be plugged when the list is read, so a changed number counts as gone just
    // like an empty list.
    ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().empty() || deviceNumbers()[0] != first; }));
    EXPECT_EQ (program.readLine(), "unplugged: unit 1 before its finish report");

    ASSERT_TRUE (startsWith (program.readLine(), "plugged in: unit 2 at "));
    ASSERT_TRUE (waitUntil ([&] { return deviceNumbers().size() == 1 && deviceNumbers()[0] != first; }));
    // The line sets only the version; the date is the default one, as for the units of the first
    // test.
    EXPECT_EQ (identity (deviceNumbers()[0]), "2.00 20240101");

    // A stop unplugs the unit then plugged; the rest of the line is not served.
    program.sendSignal (SIGTERM);
    // Unit 2 has had no finish report, so its line carries the same ending as that of the unit
    // pulled early. The empty read after it shows that unit 3 was not plugged.
    EXPECT_EQ (program.readLine(), "unplugged: unit 2 before its finish report");
    EXPECT_EQ (program.readLine(), "");
    EXPECT_EQ (program.waitForExit(), 0);
    EXPECT_TRUE (waitUntil ([&] { return deviceNumbers().empty(); }));
}

TEST (VirtualBenchOptions, RefusesWhatItCannotServeWithCodeTwo)
{
    ScopedRuntimeFolder folder;
    const auto badLine = folder.path() + "/bad-line.txt";
    // The first line is valid and the second is not. As no output is expected, the whole file has
    // to be checked before any unit is plugged.
    std::ofstream (badLine) << "--version 1.00\n--flash-dir x --bogus 1\n";
    const auto emptyLine = folder.path() + "/empty-line.txt";
    std::ofstream (emptyLine) << "# nothing but a comment\n\n";

    struct Case { std::vector<std::string> arguments; std::string message; };
    const Case cases[] = {
        { { "--units", "0" },                          "--units takes a number from 1 to 16" },
        { { "--units", "17" },                         "--units takes a number from 1 to 16" },
        { { "--units", "2x" },                         "--units takes a number from 1 to 16" },
        { { "--units", "2", "--line", badLine },       "--units and --line do not go together" },
        { { "--line", folder.path() + "/missing" },    "cannot read the line file" },
        { { "--line", badLine },                       badLine + " line 2: unknown option --bogus" },
        { { "--line", emptyLine },                     emptyLine + " describes no unit" },
    };

    for (const auto& c : cases)
    {
        VirtualDeviceProcess program (c.arguments);
        // An empty line means that the output ended with nothing served; the reason goes to the
        // error output, where part of the text is enough to match.
        EXPECT_EQ (program.readLine(), "") << c.message;
        EXPECT_EQ (program.waitForExit(), 2) << c.message;
        EXPECT_NE (program.readAllErrors().find (c.message), std::string::npos) << c.message;
    }
}

TEST (VirtualBenchOptions, RefusesToServeWhenItCannotKeepItsMemory)
{
    // An updater would report "updated" to a unit whose memory is lost.
    ScopedRuntimeFolder folder;
    const auto aFile = folder.path() + "/not-a-folder";
    std::ofstream (aFile) << "x";
    const auto lineFile = folder.path() + "/line.txt";
    // The second unit's folder would lie below a regular file, so it cannot be made, while the
    // first unit's folder gives no such trouble. Even so, the first must not be plugged.
    std::ofstream (lineFile) << "--flash-dir " << folder.path() << "/line-a\n--flash-dir " << aFile << "/b\n";

    struct Case { const char* what; std::vector<std::string> arguments; };
    const Case cases[] = {
        { "a folder whose parent is missing", { "--flash-dir", folder.path() + "/missing/unit" } },
        { "a file in place of the folder",    { "--flash-dir", aFile } },
        { "a bench under a file",             { "--units", "2", "--flash-dir", aFile } },
        { "a line whose second unit cannot",  { "--line", lineFile } },
    };

    for (const auto& c : cases)
    {
        VirtualDeviceProcess program (c.arguments);
        const auto first = program.readLine();
        // A program that did serve would go on running and waitForExit would have nothing to wait
        // for, so it is stopped here. ADD_FAILURE does not leave the test, so the remaining cases
        // still run.
        if (! first.empty())
        {
            ADD_FAILURE() << c.what << ": served a unit that cannot keep its memory: " << first;
            program.sendSignal (SIGTERM);
        }
        EXPECT_NE (program.waitForExit(), 0) << c.what;
        EXPECT_NE (program.readAllErrors().find ("cannot keep the memory in "), std::string::npos) << c.what;
    }
}
