// The main component's removal handler against a real device link: pulling
// the device cancels an update under way (statuses 1 to 6), ends the worker
// and brings up the cancelled screen; at any other status it changes nothing.
#include <gtest/gtest.h>
#include "update/UpdateEngineTestAccess.h"

#include "DeviceLinkTestSupport.h"
#include "VirtualDevice.h"
#include "screen/MainComponent.h"

#include <random>

using namespace devicetest;

namespace
{
    juce::String screenText (const MainComponent& component)
    {
        // The glyphs are joined in order with nothing between them, so an error code drawn on the
        // screen can be found with contains().
        juce::String text;
        auto glyphs = component.getMessageGlyphs();
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            text += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return text;
    }

    // Makes the worker busy in the first data exchange of a block of region 0.
    void prepareBlockTransfer (MainComponent& component, const juce::File& image)
    {
        // 0x20000 is 131072 bytes. The generator has a fixed seed, so the image is the same in
        // each run.
        auto bytes = std::make_shared<std::vector<std::uint8_t>> (0x20000);
        std::mt19937 random (7);
        for (auto& b : *bytes)
            b = (std::uint8_t) random();
        ASSERT_TRUE (image.replaceWithData (bytes->data(), bytes->size()));

        // The region is filled in by hand, as one still to be written from its start. File, byte
        // buffer, region size and engine total must agree on 0x20000, since the worker starts from
        // this state without the steps that would normally lead to it.
        auto& region = UpdateEngineTestAccess::regions (component.getEngine())[0];
        region.file = image;
        region.bytes = bytes;
        region.size = 0x20000;
        region.fileOffset = 0;
        region.deviceAddress = 0;
        region.state = regionToWrite;
        region.targetId = 241;
        UpdateEngineTestAccess::setTotalBytes (component.getEngine(), 0x20000);
    }

    std::string statusCaseName (const ::testing::TestParamInfo<int>& status)
    {
        // GoogleTest accepts only letters, digits and underscores in these names, so a negative
        // status could not be used as a parameter.
        return "Status" + std::to_string (status.param);
    }

    class RemovalHandler : public ::testing::TestWithParam<int>
    {
    protected:
        ScopedRuntimeFolder folder;
    };
}

TEST_P (RemovalHandler, CancelsOnlyAnUpdateUnderWay)
{
    const int status = GetParam();
    // The cases lie on both sides of this range: statusIdle and statusDone outside it, statusReady
    // and statusBlockData inside.
    const bool underWay = status >= statusReady && status <= statusBlockStatus;

    VirtualDeviceOptions options;
    options.noReplyAt = 1;   // a worker in a transfer step waits for a reply that never comes
    VirtualDevice device (options);
    // Must come before the component is made, which is expected to be connected as soon as it
    // exists.
    ASSERT_TRUE (device.plugIn());

    auto component = std::make_unique<MainComponent>();
    component->setSize (406, 154);
    ASSERT_TRUE (component->getEngine().isDeviceConnected());

    const auto image = juce::File::createTempFile ("bin");
    if (status == statusBlockData)
        prepareBlockTransfer (*component, image);

    // Set after the region is ready and before the worker starts, so the worker finds both in
    // place.
    UpdateEngineTestAccess::setStatus (component->getEngine(), status);

    if (underWay)
    {
        UpdateEngineTestAccess::startWorker (component->getEngine());
        // Waiting for the first report makes sure that the worker is inside the exchange, with its
        // reply outstanding, when the device is pulled.
        if (status == statusBlockData)
        {
            ASSERT_TRUE (pumpUntil ([&] { return ! device.receivedReports().empty(); }));
        }
        ASSERT_TRUE (component->getEngine().isWorking());
    }

    device.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return ! component->getEngine().isDeviceConnected(); }));

    if (underWay)
    {
        // Checked with no more pumping: once the engine shows the device as gone, the cancellation
        // and the end of the worker must be complete. The screen may follow later, so it gets its
        // own wait.
        EXPECT_EQ (component->getEngine().getStatus(), errCancelled);
        EXPECT_FALSE (component->getEngine().isWorking());
        EXPECT_TRUE (pumpUntil ([&] { return screenText (*component).contains ("0x0E37"); }))
            << screenText (*component);
    }
    else
    {
        // Nothing is expected to happen here, so there is no event to wait for. Emptying the queue
        // first gives a wrong cancellation the chance to show.
        ASSERT_TRUE (flushPostedMessages());
        EXPECT_EQ (component->getEngine().getStatus(), status);
        EXPECT_FALSE (screenText (*component).contains ("0E37"));
    }

    // The component goes before the image file that its engine may refer to, and while the device
    // object still exists.
    component.reset();
    image.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Statuses, RemovalHandler,
                          ::testing::Values ((int) statusIdle, (int) statusReady, (int) statusBlockData, (int) statusDone),
                          statusCaseName);

TEST (UpdaterBesideTheVirtualDeviceProgram, SeesItConnectedAndCancelsWhenItIsPulled)
{
    ScopedRuntimeFolder folder;
    VirtualDeviceProcess program ({});
    // rfind with position 0 matches only at the start of the line. Reading the line also holds the
    // test until the device is there to be found.
    ASSERT_EQ (program.readLine().rfind ("plugged in: " + folder.deviceFolder() + "/", 0), 0u);

    auto component = std::make_unique<MainComponent>();
    component->setSize (406, 154);
    ASSERT_TRUE (component->getEngine().isDeviceConnected());

    UpdateEngineTestAccess::setStatus (component->getEngine(), statusReady);
    UpdateEngineTestAccess::startWorker (component->getEngine());

    // Ending the program is what pulls the device. Its exit is awaited first, then the loop is
    // pumped until the removal reaches the engine.
    program.sendSignal (SIGTERM);
    EXPECT_EQ (program.waitForExit(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return component->getEngine().getStatus() == errCancelled; }));
    EXPECT_FALSE (component->getEngine().isDeviceConnected());
    EXPECT_FALSE (component->getEngine().isWorking());
}
