// Who reads the devices' sockets. With a window whose queue the JUCE message
// loop serves, the library reads on the message thread itself and keeps no
// thread of its own; a caller that polls without pumping is still answered.
// Without such a loop the library keeps its own I/O thread, as before.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"
#include "platform/PostedMessagePump.h"

#include <vector>

using namespace devicetest;

namespace
{
    // HID_SetCallback takes these in the order input, arrival, removal, though their values run
    // the other way.
    constexpr unsigned int msgInput = 0x403, msgArrival = 0x402, msgRemoval = 0x401;

    // The window procedure is a plain function without access to the fixture, so what it sees goes
    // into one namespace-level object. It outlives a test, which is why start() resets it.
    struct Seen
    {
        std::vector<unsigned int> messages;
        std::vector<Report> replies;
        // One message on another thread turns this false for the rest of the test. It is also true
        // when nothing arrived, so it proves something only beside a check that replies came.
        bool allOnMessageThread = true;
    };
    Seen seen;

    // As the program's window does: an input message is answered with HID_Input.
    WinResult readingProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
    {
        seen.messages.push_back (message);
        seen.allOnMessageThread = seen.allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();

        if (message == msgInput)
        {
            Report reply {};
            // Goes in as the room in the buffer and is read again after the call: a reply is
            // recorded only if it is still the full 64 bytes.
            std::int32_t length = 64;
            HID_Input ((std::int32_t) wParam, reply.data(), &length);
            if (length == 64)
                seen.replies.push_back (reply);
        }
        return winDefWindowProc (window, message, wParam, lParam);
    }

    bool libraryThreadRuns()
    {
        // Linux keeps a folder here for each thread of the process, with the thread's name in its
        // comm file. The name ends in a newline, hence the trim().
        const juce::File tasks ("/proc/self/task");
        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "kvl330hid-io")
                return true;
        return false;
    }

    int firstDevice()
    {
        std::int32_t numbers[128];
        // The array is not initialised, so its first entry is read only when the count is above
        // zero; an empty list and an error both give -1.
        return HID_EnumHIDno (numbers) > 0 ? numbers[0] : -1;
    }

    class LoopReading : public ::testing::Test
    {
    protected:
        // A failed ASSERT leaves only this function, so the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        void start (bool servedByTheLoop)
        {
            if (servedByTheLoop)
                postedMessagePump::attach();

            seen = {};
            ASSERT_NE (winRegisterClass ("DEVICE_TEST_READER", readingProc, winGetModuleHandle (nullptr)), 0);
            window = winCreateWindow ("DEVICE_TEST_READER", "", 0, 0, 0, 10, 10, winGetModuleHandle (nullptr));
            ASSERT_NE (window, nullptr);

            std::string error;
            // Plugged in before HID_Start, because the device number is read straight after it,
            // with no wait for an arrival.
            ASSERT_TRUE (device.plugIn (&error)) << error;

            HID_Initialize (winGetModuleHandle (nullptr));
            HID_SetCallback (window, msgInput, msgArrival, msgRemoval);
            ASSERT_NE (HID_Start(), 0);
            number = firstDevice();
            ASSERT_GT (number, 0);
        }

        void TearDown() override
        {
            // The library is stopped and its callback cleared before the window goes, so no
            // message is aimed at a destroyed window. This also runs after start() failed
            // half-way.
            HID_Stop();
            HID_SetCallback (nullptr, 0, 0, 0);
            HID_Finalize();
            winDestroyWindow (window);
            winUnregisterClass ("DEVICE_TEST_READER", winGetModuleHandle (nullptr));
        }

        ScopedRuntimeFolder folder;
        VirtualDevice device { VirtualDeviceOptions {} };
        WindowHandle window = nullptr;
        int number = -1;
    };
}

TEST_F (LoopReading, RepliesReachTheWindowOnTheMessageThreadWithoutALibraryThread)
{
    ASSERT_NO_FATAL_FAILURE (start (true));
    EXPECT_FALSE (libraryThreadRuns());

    for (std::uint8_t target : { std::uint8_t (0xF0), std::uint8_t (0xF7), std::uint8_t (0xF3) })
    {
        // Comparing with the count before the query keeps an earlier reply from ending the wait.
        const auto before = seen.replies.size();
        const auto query = makeReport (target, 0);
        ASSERT_NE (HID_Write (number, query.data(), 64), 0);
        ASSERT_TRUE (pumpUntil ([&] { return seen.replies.size() > before; }));
        EXPECT_EQ (seen.replies.back()[0], target);
    }

    EXPECT_TRUE (seen.allOnMessageThread);

    // A removal comes the same way.
    device.unplug();
    ASSERT_TRUE (pumpUntil ([] { return ! seen.messages.empty() && seen.messages.back() == msgRemoval; }));
    EXPECT_EQ (firstDevice(), -1);
}

TEST_F (LoopReading, ACallerThatPollsWithoutPumpingIsAnsweredAllTheSame)
{
    ASSERT_NO_FATAL_FAILURE (start (true));
    EXPECT_FALSE (libraryThreadRuns());

    const auto reply = exchangeReport (number, makeReport (0xF0, 0));
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ ((*reply)[0], 0xF0);

    // A removal shows in the device list without a message loop too.
    device.unplug();
    // waitUntil takes the place of pumpUntil here: the device list itself is asked again and again
    // until it is empty.
    EXPECT_TRUE (waitUntil ([] { return firstDevice() == -1; }));
}

TEST_F (LoopReading, WithoutALoopServingTheQueueTheLibraryReadsOnItsOwnThread)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    EXPECT_TRUE (libraryThreadRuns());

    const auto reply = exchangeReport (number, makeReport (0xF7, 0));
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ ((*reply)[0], 0xF7);

    HID_Stop();
    EXPECT_FALSE (libraryThreadRuns());
}
