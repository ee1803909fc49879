// The windowing stand-in under the real JUCE message loop: posted messages
// reach the window procedure in order on the message thread, never inside
// the post itself, and never after their window is gone; watched descriptors
// are served on that thread, and only once a message loop serves the queue.
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "platform/PostedMessagePump.h"
#include "MessageQueue.h"

#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace devicetest;

namespace
{
    struct Delivery { unsigned int message; WinParam wParam; bool onMessageThread; };
    std::vector<Delivery> deliveries;

    WinResult recordingProc (WindowHandle window, unsigned int message, WinParam wParam, WinLParam lParam)
    {
        deliveries.push_back ({ message, wParam, juce::MessageManager::getInstance()->isThisTheMessageThread() });
        return winDefWindowProc (window, message, wParam, lParam);
    }

    class PostedMessages : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            postedMessagePump::attach();
            deliveries.clear();
            ASSERT_NE (winRegisterClass ("DEVICE_TEST_RECORDER", recordingProc, winGetModuleHandle (nullptr)), 0);
            window = winCreateWindow ("DEVICE_TEST_RECORDER", "", 0, 0, 0, 10, 10, winGetModuleHandle (nullptr));
            ASSERT_NE (window, nullptr);
        }

        void TearDown() override
        {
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
    EXPECT_TRUE (deliveries.empty());
    ASSERT_TRUE (flushPostedMessages());
    ASSERT_EQ (deliveries.size(), 1u);
    EXPECT_EQ (deliveries[0].message, 0x401u);
}

TEST_F (PostedMessages, ForADestroyedWindowAreDropped)
{
    winPostMessage (window, 0x402, 1, 0);
    winDestroyWindow (window);
    EXPECT_EQ (winPostMessage (window, 0x402, 2, 0), 0);

    // A new window of the same class must not inherit the old one's messages.
    window = winCreateWindow ("DEVICE_TEST_RECORDER", "", 0, 0, 0, 10, 10, winGetModuleHandle (nullptr));
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_TRUE (deliveries.empty());
}

namespace
{
    struct WatchedFd
    {
        int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        WindowHandle window = nullptr;
        int served = 0;
        bool onMessageThread = true;

        ~WatchedFd()   { ::close (fd); }

        void signal() const
        {
            const std::uint64_t one = 1;
            EXPECT_EQ (::write (fd, &one, sizeof one), (ssize_t) sizeof one);
        }

        // Reads what woke it and posts a message, as the device library does.
        static void handler (int fd, void* context)
        {
            auto& self = *static_cast<WatchedFd*> (context);
            std::uint64_t count = 0;
            [[maybe_unused]] auto r = ::read (fd, &count, sizeof count);
            ++self.served;
            self.onMessageThread = self.onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            winPostMessage (self.window, 0x403, (WinParam) self.served, 0);
        }
    };
}

TEST_F (PostedMessages, AWatchedDescriptorIsServedOnTheMessageThreadAndWhatItPostsArrives)
{
    WatchedFd watched;
    watched.window = window;
    ASSERT_NE (messageQueueWatchFd (watched.fd, WatchedFd::handler, &watched), 0);
    EXPECT_EQ (messageQueueWatchFd (watched.fd, WatchedFd::handler, &watched), 0);   // once only

    std::thread signaller ([&] { watched.signal(); });
    signaller.join();

    ASSERT_TRUE (pumpUntil ([] { return deliveries.size() == 1; }));
    EXPECT_EQ (watched.served, 1);
    EXPECT_TRUE (watched.onMessageThread);
    EXPECT_EQ (deliveries[0].wParam, (WinParam) 1);

    // Once unwatched, the descriptor is left alone.
    messageQueueUnwatchFd (watched.fd);
    watched.signal();
    ASSERT_TRUE (flushPostedMessages());
    EXPECT_EQ (watched.served, 1);
    EXPECT_EQ (deliveries.size(), 1u);
}

TEST (WindowStandIn, WatchesNoDescriptorWithoutAMessageLoopServingTheQueue)
{
    // ctest runs each test in a process of its own, where nothing has hooked the queue yet.
    if (messageQueueIsServed() != 0)
        GTEST_SKIP() << "an earlier test in this process hooked the queue into the message loop";

    const int fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    EXPECT_EQ (messageQueueWatchFd (fd, [] (int, void*) {}, nullptr), 0);
    ::close (fd);

    postedMessagePump::attach();
    EXPECT_EQ (messageQueueIsServed(), 1);
}
