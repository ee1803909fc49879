// Whole updates with the Windows programs under Wine, as a user makes them:
// the updater in its window beside kvl330-virtual.exe, driven by the
// keyboard (OK, Start, OK). Afterwards the device's memory holds the package
// byte for byte; a device that goes away, no device and a damaged image each
// end on their error screen. Each screen is compared with the same screen
// that the Windows screen tests of the same build drew in-process (gallery/),
// which also shows that the right error ID is on it. A console update started
// while the window is ready writes nothing.
#include "WineFixture.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
const juce::Colour progressBackground { 0xFF080808 };

bool progressBarShown (const XSession& session, Window w)
{
    return session.screenshot (w).getPixelAt (21, 75) == progressBackground;
}

struct WineUpdate : WineFixture
{
    void openWindow()
    {
        app = install.startUpdater (session);
        window = session.waitForWindowOf (app->getPid(), 60000);
        ASSERT_NE (window, 0u) << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
        ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 10000));
        juce::Thread::sleep (500);
    }

    void pressKey (const char* key)
    {
        ASSERT_TRUE (session.typeKeys ({ key }));
    }

    /** An error screen takes no press in its first half second, so that a
        second press meant for Start cannot close it unseen: the owner reads it first. */
    void pressKeyOnErrorScreen (const char* key)
    {
        juce::Thread::sleep (700);
        pressKey (key);
    }

    /** The window shows the screen that the in-process tests drew as galleryName. */
    bool shows (const char* galleryName)
    {
        const auto reference = referenceScreen (session, galleryName);
        if (! reference.isValid())
        {
            ADD_FAILURE() << "no reference screen " << galleryName;
            return false;
        }

        return waitFor ([&] { return sameImage (messageRegion (session.screenshot (window)), messageRegion (reference)); },
                        10000, 100);
    }

    void save (const char* name)
    {
        XSession::savePng (session.screenshot (window), windowsGallery().getChildFile (juce::String ("window-") + name + ".png"));
    }

    Window window = 0;
};
}

TEST_F (WineUpdate, MainImageByKeyboardLeavesTheImageInTheDevice)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session, { "--busy-polls", "2" });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();
    ASSERT_NO_FATAL_FAILURE (openWindow());
    EXPECT_TRUE (shows ("en_idle"));
    save ("idle-en");

    pressKey ("Return");
    EXPECT_TRUE (shows ("en_ready")) << "versions 1.02 and 1.05 expected";
    save ("ready-en");

    pressKey ("Return");
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";
    save ("transfer-en");
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 300000, 200)) << "transfer did not end";
    EXPECT_TRUE (shows ("en_done"));
    save ("done-en");

    pressKey ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
    ASSERT_NO_FATAL_FAILURE (stopDevice());

    expectTheDeviceHoldsTheMainImage();
}

TEST_F (WineUpdate, DspPackageByKeyboardLeavesEveryImageInTheDevice)
{
    const struct { const char* kind; const char* name; int target; } images[] = {
        { "prog", "kvlc1_dsp_prog.bin", 244 },
        { "data", "kvlc1_dsp_data.bin", 245 },
        { "cymbal", "kvlc1_dsp_cymbal_data.bin", 246 },
    };

    for (auto& image : images)
    {
        Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-dsp",
                         install.programDir.getChildFile (image.name).getFullPathName().toStdString(), image.kind }, {});
        ASSERT_EQ (maker.wait (20000), std::optional<int> (0)) << image.name;
    }

    device = install.startDevice (session);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();
    ASSERT_NO_FATAL_FAILURE (openWindow());

    pressKey ("Return");
    EXPECT_TRUE (shows ("en_ready-dsp"));
    pressKey ("Return");
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 300000, 200)) << "transfer did not end";
    EXPECT_TRUE (shows ("en_done"));

    pressKey ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
    ASSERT_NO_FATAL_FAILURE (stopDevice());

    for (auto& image : images)
    {
        const auto file = install.programDir.getChildFile (image.name);
        EXPECT_TRUE (install.flash (image.target) == fileSlice (file, 0, (size_t) file.getSize())) << image.name;
    }
}

TEST_F (WineUpdate, DeviceEndedMidTransferShowsTheCancelledErrorWithinSeconds)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session, { "--reply-delay-us", "1000" });
    ASSERT_NO_FATAL_FAILURE (openWindow());
    pressKey ("Return");
    ASSERT_TRUE (shows ("en_ready"));
    pressKey ("Return");
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50));
    juce::Thread::sleep (1000);

    // The device's process is killed, as when the cable is pulled.
    device->kill (SIGKILL);
    const auto killed = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (shows ("en_cancelled")) << "0x0E37 expected";
    EXPECT_LT (juce::Time::getMillisecondCounter() - killed, 8000u);
    save ("cancelled-en");

    // Close on the error screen ends the program.
    pressKeyOnErrorScreen ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
}

// While blocks are written, Windows' end-of-session query is refused (the
// program tells Windows why) and a close request waits: both leave the update
// running to its end screen, and the device holds the image.
TEST_F (WineUpdate, SessionEndAndCloseRequestDuringTransferLeaveTheUpdateRunningToComplete)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session, { "--reply-delay-us", "500" });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();
    ASSERT_NO_FATAL_FAILURE (openWindow());
    pressKey ("Return");
    ASSERT_TRUE (shows ("en_ready"));
    pressKey ("Return");
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";

    PrivateFolder folder;
    const auto out = folder.path.getChildFile ("probe.out");
    auto probe = startWindowsProgram (session, windowsBinDir().getChildFile ("window_probe.exe").getFullPathName().toStdString(),
                                      { "end-session" }, "en_US.UTF-8", folder.path, out);
    ASSERT_EQ (probe->wait (30000), std::optional<int> (0)) << out.loadFileAsString();
    EXPECT_TRUE (out.loadFileAsString().contains ("end-session 0")) << out.loadFileAsString();
    ASSERT_TRUE (progressBarShown (session, window)) << "the transfer ended before the requests; a slower device is needed";

    session.requestClose (window);
    juce::Thread::sleep (2000);
    ASSERT_TRUE (app->running()) << "the close request cut the transfer";

    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 300000, 200)) << "transfer did not end";
    EXPECT_TRUE (shows ("en_done"));
    pressKey ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
    ASSERT_NO_FATAL_FAILURE (stopDevice());

    expectTheDeviceHoldsTheMainImage();
}

TEST_F (WineUpdate, NoDeviceShowsNotConnected)
{
    ASSERT_TRUE (install.addMainImage());
    ASSERT_NO_FATAL_FAILURE (openWindow());
    pressKey ("Return");
    EXPECT_TRUE (shows ("en_not-connected")) << "0x0E21 expected";

    pressKeyOnErrorScreen ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
}

TEST_F (WineUpdate, DamagedImageShowsItsFileErrorAndNothingReachesTheDevice)
{
    ASSERT_TRUE (install.addMainImage());
    {
        juce::FileOutputStream out (install.image);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (0x1000);
        out.writeByte ((char) 0x5A);
    }
    const auto log = install.folder.path.getChildFile ("reports.log");
    device = install.startDevice (session, { "--log", windowsPath (log) });
    ASSERT_NO_FATAL_FAILURE (openWindow());

    pressKey ("Return");
    EXPECT_TRUE (shows ("en_file-error")) << "0x0E05 expected";
    pressKeyOnErrorScreen ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));

    ASSERT_NO_FATAL_FAILURE (stopDevice());
    EXPECT_EQ (log.loadFileAsString().trim(), juce::String()) << "reports reached the device";
}

TEST_F (WineUpdate, AConsoleUpdateWhileTheWindowIsReadyWritesNothingAndTheWindowThenWritesTheUnit)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session, { "--busy-polls", "2" });
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();
    ASSERT_NO_FATAL_FAILURE (openWindow());
    pressKey ("Return");
    ASSERT_TRUE (shows ("en_ready")) << "versions 1.02 and 1.05 expected";

    // The window holds the units from its OK on: the console writes nothing.
    auto console = install.startConsoleUpdater (session, { "update", "--yes" });
    const auto code = console->wait (limitMs (60000, 600000));
    const auto said = install.updaterLog.loadFileAsString();
    EXPECT_EQ (code, std::optional<int> (8)) << said;
    EXPECT_TRUE (said.contains ("another updater is using the KVL-330s: Kvl330UpdateProgram window (process ")) << said;

    pressKey ("Return");
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 300000, 200)) << "transfer did not end";
    EXPECT_TRUE (shows ("en_done"));
    pressKey ("Return");
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
    ASSERT_NO_FATAL_FAILURE (stopDevice());

    expectTheDeviceHoldsTheMainImage();
}
