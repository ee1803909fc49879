// The device library opened again in one process: HidCtrl::open after
// close (HID_Stop, then HID_Start again) must deliver input reports as the
// first session did, whether the JUCE runtime lives on between the two
// sessions or is ended and started anew (a program that runs one
// ScopedJuceInitialiser_GUI per job does the latter).
#include <gtest/gtest.h>

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"
#include "device/HidCtrl.h"

using namespace devicetest;

namespace
{
    enum class Between { sameRuntime, newRuntime };

    std::string betweenName (const ::testing::TestParamInfo<Between>& info)
    {
        return info.param == Between::sameRuntime ? "SameJuceRuntime" : "NewJuceRuntime";
    }

    // TestMain holds one ScopedJuceInitialiser_GUI; ending it here ends the
    // message manager and its run loop, as the last one of a program does.
    void restartJuceRuntime()
    {
        juce::shutdownJuce_GUI();
        ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    std::unique_ptr<VirtualDevice> plugIn()
    {
        VirtualDeviceOptions options;
        options.type = 402;
        auto device = std::make_unique<VirtualDevice> (options);
        std::string error;
        EXPECT_TRUE (device->plugIn (&error)) << error;
        return device;
    }

    // A state query through the controller; true when its reply reached the handler.
    bool roundTrip (HidCtrl& ctrl, RecordingHandler& handler, std::uint8_t target)
    {
        const int before = handler.inputs;
        const auto query = makeReport (target, 0);
        return ctrl.write (query.data()) && pumpUntil ([&] { return handler.inputs > before; })
                && ctrl.getReportBuffer()[0] == target;
    }

    class ReopenedLibrary : public ::testing::TestWithParam<Between>
    {
    protected:
        void between()
        {
            if (GetParam() == Between::newRuntime)
                restartJuceRuntime();
        }

        ScopedRuntimeFolder folder;
    };
}

TEST_P (ReopenedLibrary, EverySessionGetsItsRepliesAndArrivals)
{
    auto device = plugIn();

    for (int session = 0; session < 3; ++session)
    {
        SCOPED_TRACE ("session " + std::to_string (session + 1));
        RecordingHandler handler;
        HidCtrl ctrl;
        ASSERT_TRUE (ctrl.open (&handler));
        ASSERT_TRUE (ctrl.isConnected());

        for (std::uint8_t target : { std::uint8_t (0xF0), std::uint8_t (0xF7) })
            EXPECT_TRUE (roundTrip (ctrl, handler, target)) << "no reply to a query to 0x" << std::hex << (int) target;

        // A device plugged in during the session is announced in it, and
        // the one that leaves is told of.
        device->unplug();
        EXPECT_TRUE (pumpUntil ([&] { return handler.removed == 1; }));
        device = plugIn();
        EXPECT_TRUE (pumpUntil ([&] { return handler.arrived == 1; }));
        EXPECT_TRUE (roundTrip (ctrl, handler, 0xF3));

        ctrl.close();
        between();
    }
}

INSTANTIATE_TEST_SUITE_P (, ReopenedLibrary, ::testing::Values (Between::sameRuntime, Between::newRuntime), betweenName);
