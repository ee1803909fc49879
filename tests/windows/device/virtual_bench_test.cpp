// kvl330-virtual.exe serving a bench under Windows: several units from one
// process and a process beside it, each in its own pipe slot with its own
// device number; and a line of units, each unplugged after its finish report.
#include <gtest/gtest.h>

#include "WindowsDeviceTestSupport.h"

#include <filesystem>
#include <fstream>
#include <set>

using namespace windevicetest;

namespace
{
    // The tests start their own processes, since each needs different options. As locals, those
    // are destroyed before the window and the scope.
    class VirtualBenchProgram : public ::testing::Test
    {
    protected:
        ScopedDeviceScope scope;
        HiddenWindow window;
    };

    // compare clamps the length to the text, so a text shorter than the prefix, even an empty one,
    // just fails to match.
    bool startsWith (const std::string& text, const std::string& prefix)
    {
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    // The reply to one report, or a reply of zeros when none came.
    Report exchange (HiddenWindow& window, int number, const Report& request)
    {
        // Callers see a failure as byte 0 being 0 instead of the 0xF0 they asked for. HID_Input
        // hands out the oldest queued report, so earlier replies must have been read or this
        // returns one of those.
        Report reply {};
        const int before = window.count (inputMessage);
        if (HID_Write (number, request.data(), 64) != 1
             || ! pumpUntil ([&] { return window.count (inputMessage) > before; }, 3000))
            return reply;
        std::int32_t length = 64;
        HID_Input (number, reply.data(), &length);
        return reply;
    }

    // Bytes 7 to 10 of an information reply, marked by 0x82 in byte 1, hold the version as four
    // characters such as 1.02. The fallback text matches no version, so a missing reply fails the
    // caller's comparison with a readable message.
    std::string versionText (HiddenWindow& window, int number)
    {
        const auto info = exchange (window, number, makeReport (0xF0, 1));
        return info[1] == 0x82 ? std::string (info.begin() + 7, info.begin() + 11) : "no information reply";
    }

    // A folder of its own in the Windows temporary folder, gone afterwards.
    struct ScopedTempFolder
    {
        ScopedTempFolder()
        {
            char base[MAX_PATH] {};
            GetTempPathA (MAX_PATH, base);
            // The process id keeps test processes running at the same time apart. GetTempPathA
            // ends its path with a backslash, so none is added.
            path = std::string (base) + "kvl-bench-" + std::to_string (GetCurrentProcessId()) + "-" + std::to_string (GetTickCount());
            std::filesystem::create_directories (path);
        }
        ~ScopedTempFolder()
        {
            // With an error code remove_all reports a failed deletion instead of throwing, which a
            // destructor must not do.
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }
        std::string path;
    };
}

TEST_F (VirtualBenchProgram, UnitsOfOneProcessAndAnotherProcessEachHaveTheirOwnNumber)
{
    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());

    VirtualProcess bench ("--units 3");
    ASSERT_TRUE (startsWith (bench.firstLine(), "plugged in: unit 1 at \\\\.\\pipe\\kvl330hid-")) << bench.firstLine();
    // Skips the four characters of " at " to leave only the pipe name. In a set, two units sharing
    // a pipe would make the final count less than 4.
    std::set<std::string> pipes { bench.firstLine().substr (bench.firstLine().find (" at ") + 4) };
    // Unit 1 was on the first line, so reading goes on from unit 2.
    for (int unit = 2; unit <= 3; ++unit)
    {
        const auto line = bench.readLine();
        ASSERT_TRUE (startsWith (line, "plugged in: unit " + std::to_string (unit) + " at ")) << line;
        pipes.insert (line.substr (line.find (" at ") + 4));
    }

    VirtualProcess single;
    ASSERT_FALSE (single.pipeName().empty()) << single.firstLine();
    pipes.insert (single.pipeName());
    EXPECT_EQ (pipes.size(), 4u) << "each unit has a slot of its own";

    // The units arrive while the session runs, so the list fills up over time.
    ASSERT_TRUE (pumpUntil ([&] { return deviceNumbers().size() == 4; }));
    const auto numbers = deviceNumbers();
    EXPECT_EQ (std::set<int> (numbers.begin(), numbers.end()).size(), 4u);

    for (int number : numbers)
    {
        EXPECT_EQ (HID_GetDeviceType (number), 402) << number;
        const auto reply = exchange (window, number, makeReport (0xF0, 0));
        EXPECT_EQ (reply[0], 0xF0) << number;
        EXPECT_EQ (reply[1], 0x80) << number;
        EXPECT_EQ (versionText (window, number), "1.02") << number;
    }
}

TEST_F (VirtualBenchProgram, ALinePlugsTheNextUnitAfterTheFinishReport)
{
    // Declared before the process, so the folder is removed only after the process object is gone.
    ScopedTempFolder temp;
    const auto lineFile = temp.path + "\\line.txt";
    {
        // The inner block closes the file, so both lines are on disk before the program opens it.
        std::ofstream out (lineFile);
        out << "--flash-dir " << temp.path << "\\a --version 1.00\r\n"
            << "--flash-dir " << temp.path << "\\b --version 2.00\r\n";
    }

    LibrarySession session (window.handle());
    ASSERT_TRUE (session.started());
    VirtualProcess line ("--line \"" + lineFile + "\"");
    // Numbers of the units so far; its size also gives the next unit's name, unit 1 while it is
    // empty and unit 2 after one insert.
    std::set<int> seen;

    for (const char* version : { "1.00", "2.00" })
    {
        const auto unit = "unit " + std::to_string (seen.size() + 1);
        SCOPED_TRACE (unit);
        const auto plugged = seen.empty() ? line.firstLine() : line.readLine();
        ASSERT_TRUE (startsWith (plugged, "plugged in: " + unit + " at ")) << plugged;

        // Checking for an unseen number keeps the previous unit from being taken for the next one.
        ASSERT_TRUE (pumpUntil ([&] { return deviceNumbers().size() == 1 && seen.count (deviceNumbers()[0]) == 0; }));
        const int number = deviceNumbers()[0];
        seen.insert (number);
        EXPECT_EQ (versionText (window, number), version);
        EXPECT_EQ (deviceNumbers(), std::vector<int> { number }) << "still plugged in before the finish report";

        ASSERT_EQ (HID_Write (number, makeReport (0xF0, 6).data(), 64), 1);
        // Waits for any change instead of an empty list, because the next unit may already be
        // plugged in by the time the list is read.
        ASSERT_TRUE (pumpUntil ([&] { return deviceNumbers() != std::vector<int> { number }; })) << "unplugged after the finish report";
        // Taking this line here leaves the next unit's "plugged in" line as the next one to read.
        EXPECT_EQ (line.readLine(), "unplugged: " + unit);
    }

    EXPECT_EQ (line.waitForExit (5000), 0);
    // Each unit has its own flash folder. The test sends no data chunks, so the 65536 bytes don't
    // depend on a transfer.
    for (const char* folder : { "\\a", "\\b" })
        EXPECT_EQ (std::filesystem::file_size (temp.path + folder + "\\target-247.bin"), 0x10000u) << folder;
}
