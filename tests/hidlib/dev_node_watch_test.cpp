// The Linux watch for hidraw nodes on the real kernel's inotify, over a
// folder of the test's own standing for /dev: it wakes for a hidraw node
// that comes, goes or gets new access rights, not for other nodes, and ends
// when interrupted.
#include <gtest/gtest.h>

#include "DevNodeWatch.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace std::chrono_literals;

    class DevNodeWatchTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/kvl-dev-watch-XXXXXX";
            ASSERT_NE (::mkdtemp (pattern), nullptr);
            folder = pattern;
            watch = makeDevNodeWatch (folder);
            ASSERT_NE (watch, nullptr);
        }

        void TearDown() override
        {
            if (watch != nullptr)
                watch->interrupt();
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }

        // Whether a wait with no time limit ends within the limit after the change.
        bool wakesFor (const std::function<void()>& change, std::chrono::milliseconds limit)
        {
            auto waiting = std::async (std::launch::async, [this] { return watch->wait (-1); });
            std::this_thread::sleep_for (50ms);
            change();
            const bool woke = waiting.wait_for (limit) == std::future_status::ready;
            if (! woke)
                watch->poke();
            EXPECT_TRUE (waiting.get());
            return woke;
        }

        void touch (const std::string& name)
        {
            std::ofstream (folder + "/" + name) << "";
        }

        std::string folder;
        std::unique_ptr<DeviceChangeWatch> watch;
    };
}

TEST_F (DevNodeWatchTest, WakesForAHidrawNodeThatComesChangesItsRightsAndGoes)
{
    EXPECT_TRUE (wakesFor ([&] { touch ("hidraw3"); }, 2000ms)) << "made";
    EXPECT_TRUE (wakesFor ([&] { ::chmod ((folder + "/hidraw3").c_str(), 0666); }, 2000ms)) << "access rights changed";
    EXPECT_TRUE (wakesFor ([&] { ::unlink ((folder + "/hidraw3").c_str()); }, 2000ms)) << "removed";
}

TEST_F (DevNodeWatchTest, SleepsThroughOtherNodes)
{
    EXPECT_FALSE (wakesFor ([&] { touch ("ttyUSB0"); touch ("hidden"); ::chmod ((folder + "/ttyUSB0").c_str(), 0600); }, 600ms));
}

TEST_F (DevNodeWatchTest, AWaitEndsWhenInterruptedAndNoneWaitsAfterwards)
{
    auto waiting = std::async (std::launch::async, [this] { return watch->wait (-1); });
    std::this_thread::sleep_for (50ms);
    watch->interrupt();
    ASSERT_EQ (waiting.wait_for (2000ms), std::future_status::ready);
    EXPECT_FALSE (waiting.get());
    EXPECT_FALSE (watch->wait (-1));
}
