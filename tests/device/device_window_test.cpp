// The windowing stand-in under the real JUCE message loop: posted messages
// reach the window procedure in order on the message thread, never inside
// the post itself, and never after their window is gone.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "platform/PostedMessagePump.h"

#include <thread>
#include <vector>

using namespace devicetest;

namespace
{
    struct Delivery { unsigned int message; WinParam wParam; bool onMessageThread; };
    // The window procedure is a plain function with no access to the fixture, so it records into
    // this shared list. SetUp empties it, so a test starts without an earlier one's messages.
    std::vector<Delivery> deliveries;

    WinResult recordingProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
    {
        // The thread has to be noted during delivery, as the test could not work it out
        // afterwards.
        deliveries.push_back ({ message, wParam, juce::MessageManager::getInstance()->isThisTheMessageThread() });
        return winDefWindowProc (window, message, wParam, lParam);
    }

    class PostedMessages : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            PostedMessagePump::attach();
            deliveries.clear();
            ASSERT_NE (winRegisterClass ("DEVICE_TEST_RECORDER", recordingProc, winGetModuleHandle (nullptr)), 0);
            window = winCreateWindow ("DEVICE_TEST_RECORDER", "", 0, 0, 0, 10, 10, winGetModuleHandle (nullptr));
            ASSERT_NE (window, nullptr);
        }

        void TearDown() override
        {
            // The window goes before its class, which is in use as long as the window exists. In
            // the test that destroys its window early, this is the replacement.
            winDestroyWindow (window);
            winUnregisterClass ("DEVICE_TEST_RECORDER", winGetModuleHandle (nullptr));
        }

        WindowHandle window = nullptr;
    };
}

TEST_F (PostedMessages, ArriveInOrderOnTheMessageThreadFromAnyThread)
{
    constexpr int count = 500;
    std::thread poster ([this]
    {
        for (int i = 0; i < count; ++i)
            winPostMessage (window, 0x403, (WinParam) i, 0);
    });
    // With the poster finished before this test pumps the loop, the order checked below is purely
    // that of the queue: entry 0 must hold wParam 0 and entry 499 must hold 499.
    poster.join();

    ASSERT_TRUE (pumpUntil ([] { return deliveries.size() == count; }));
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ (deliveries[(size_t) i].wParam, (WinParam) i);
        EXPECT_TRUE (deliveries[(size_t) i].onMessageThread);
    }
}

TEST_F (PostedMessages, AreNeverDeliveredInsideThePost)
{
    EXPECT_NE (winPostMessage (window, 0x401, 7, 0), 0);
    // This has to come before the flush: nothing has pumped the loop since the post, so an entry
    // here could only come from inside the post itself.
    EXPECT_TRUE (deliveries.empty());
    ASSERT_TRUE (flushPostedMessages());
    ASSERT_EQ (deliveries.size(), 1u);
    EXPECT_EQ (deliveries[0].message, 0x401u);
}

TEST_F (PostedMessages, ForADestroyedWindowAreDropped)
{
    // Message 1 is queued while the window lives and must be dropped with it; message 2 comes
    // after the destruction and must be turned down by the post itself, which returns 0.
    winPostMessage (window, 0x402, 1, 0);
    winDestroyWindow (window);
    EXPECT_EQ (winPostMessage (window, 0x402, 2, 0), 0);

    // A new window of the same class must not inherit the old one's messages.
    window = winCreateWindow ("DEVICE_TEST_RECORDER", "", 0, 0, 0, 10, 10, winGetModuleHandle (nullptr));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_TRUE (deliveries.empty());
}
