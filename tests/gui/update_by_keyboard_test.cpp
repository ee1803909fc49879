// A whole update as a user does it: the real program in a real window beside
// a running kvl330-virtual, driven by the keyboard; afterwards the device's
// memory holds the image. A language chosen by keyboard alone, and a close
// request in the middle of the transfer, which waits unless the transfer
// stalled.
#include "lang/Catalogue.h"
// After the program's headers: Xlib defines macros that clash with them.
#include "XSession.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
const juce::Colour progressBackground { 0xFF080808 };
const juce::Colour screenBackground { 0xFFEAEAEA };
const juce::Colour boxFocusOutline { 0xFFBBBBFF };

// The program and its update image in a folder of their own, as a user installs it.
struct Installation
{
    Installation()
    {
        programDir = folder.path.getChildFile ("updater");
        programDir.createDirectory();
        for (auto name : { "Kvl330UpdateProgram", "libkvl330hid.so", "libkvlmessagequeue.so" })
            binDir().getChildFile (name).copyFileTo (programDir.getChildFile (name));
        programDir.getChildFile ("Kvl330UpdateProgram").setExecutePermission (true);

        image = programDir.getChildFile ("KVL330v105.bin");
        Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-main",
                         image.getFullPathName().toStdString(), "--version", "1.05", "--date-code", "20250601" }, {});
        madeImage = maker.wait (20000) == std::optional<int> (0) && image.getSize() == 0x200000;

        flashDir = folder.path.getChildFile ("flash");
        runtime = folder.path.getChildFile ("runtime");
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    }

    std::unique_ptr<Process> startDevice (const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args { binDir().getChildFile ("kvl330-virtual").getFullPathName().toStdString(),
                                        "--version", "1.02", "--date-code", "20240101",
                                        "--flash-dir", flashDir.getFullPathName().toStdString() };
        args.insert (args.end(), extra.begin(), extra.end());
        deviceLog = folder.path.getChildFile ("device.out");
        auto device = std::make_unique<Process> (args, std::map<std::string, std::string> {
                          { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() } }, juce::File(), deviceLog);
        waitFor ([this] { return deviceLog.loadFileAsString().contains ("plugged in:"); }, 10000);
        return device;
    }

    juce::MemoryBlock imageBytes (juce::int64 offset, size_t size) const
    {
        return fileSlice (image, offset, size);
    }

    juce::MemoryBlock flash (int target) const
    {
        return savedDeviceMemory (flashDir, target);
    }

    PrivateFolder folder;
    juce::File programDir, image, flashDir, runtime, deviceLog;
    bool madeImage = false;
};

// The bar's one-pixel frame, which the growing bar never covers.
bool progressBarShown (const XSession& session, Window w)
{
    return session.screenshot (w).getPixelAt (21, 75) == progressBackground;
}
}

struct UpdateByKeyboard : ::testing::Test
{
    // Starts the device and the updater in its window, on the language screen.
    void openLanguageScreen (const std::vector<std::string>& deviceOptions)
    {
        ASSERT_TRUE (session.ok());
        ASSERT_TRUE (install.madeImage);
        device = install.startDevice (deviceOptions);
        ASSERT_TRUE (device->running());

        app = std::make_unique<Updater> (session, install.runtime, "en_US.UTF-8", install.programDir, log);
        window = session.waitForWindowOf (app->process.getPid());
        ASSERT_NE (window, 0u);
        ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 5000));
        juce::Thread::sleep (500);
    }

    // Presses OK, and leaves the ready screen showing.
    void openReadyScreen (std::vector<std::string> deviceOptions)
    {
        const auto reports = install.folder.path.getChildFile ("reports.log");
        deviceOptions.insert (deviceOptions.end(), { "--log", reports.getFullPathName().toStdString() });
        ASSERT_NO_FATAL_FAILURE (openLanguageScreen (deviceOptions));
        const auto languageScreen = session.screenshot (window);

        // OK on the language screen: the package is checked and the device asked.
        // The ready screen is waited for, not a fixed time: under a sanitizer on a
        // busy machine the queries and the repaint may take seconds, and a Start
        // pressed before the ready screen is no Start.
        ASSERT_TRUE (session.typeKeys ({ "Return" }));
        const auto replies = [&] { return repliesLogged (reports); };
        ASSERT_TRUE (waitFor ([&] { return replies() >= 2; }, 30000, 20)) << "the device was not asked: " << replies() << " replies";
        ASSERT_TRUE (waitFor ([&] { return ! sameImage (session.screenshot (window), languageScreen); }, 10000, 50))
            << "no ready screen";
        juce::Thread::sleep (300);
    }

    // Start: the transfer screen with its progress bar.
    void pressStart()
    {
        ASSERT_TRUE (session.typeKeys ({ "Return" }));
        ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";
    }

    // OK on the done screen ends the program; the device then holds the
    // image in its four regions, byte for byte.
    void closeDoneScreenAndCompareMemory()
    {
        ASSERT_TRUE (session.typeKeys ({ "Return" }));
        auto code = app->process.wait (10000);
        ASSERT_TRUE (code.has_value());
        EXPECT_EQ (*code, 0) << log.loadFileAsString();

        device->kill (SIGTERM);
        ASSERT_EQ (device->wait (10000), std::optional<int> (0));
        EXPECT_TRUE (install.flash (241) == install.imageBytes (0x000000, 0x90000));
        EXPECT_TRUE (install.flash (242) == install.imageBytes (0x090000, 0x90000));
        EXPECT_TRUE (install.flash (243) == install.imageBytes (0x120000, 0xB0000));
        EXPECT_TRUE (install.flash (247) == install.imageBytes (0x1D0000, 0x10000));
    }

    void saveScreen (const char* name) const
    {
        XSession::savePng (session.screenshot (window), juce::File (KVL_BUILD_DIR).getChildFile ("gallery").getChildFile (name));
    }

    XSession session;
    Installation install;
    juce::File log { install.folder.path.getChildFile ("updater.out") };
    std::unique_ptr<Process> device;
    std::unique_ptr<Updater> app;
    Window window = 0;
};

TEST_F (UpdateByKeyboard, OkStartOkWritesTheImageToTheDevice)
{
    ASSERT_NO_FATAL_FAILURE (openReadyScreen ({ "--busy-polls", "2" }));
    saveScreen ("window-ready-en.png");

    ASSERT_NO_FATAL_FAILURE (pressStart());
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 180000, 200)) << "transfer did not end";
    juce::Thread::sleep (300);
    saveScreen ("window-done-en.png");

    ASSERT_NO_FATAL_FAILURE (closeDoneScreenAndCompareMemory());
}

TEST_F (UpdateByKeyboard, LanguageChosenByKeyboardAloneCarriesOn)
{
    ASSERT_NO_FATAL_FAILURE (openLanguageScreen ({}));
    auto title = [&] { return juce::String::fromUTF8 (session.utf8Property (window, "WM_NAME").c_str()); };
    auto titleBecomes = [&] (int language) { return waitFor ([&] { return title() == textTables[txtProgramTitle][language]; }, 3000); };
    auto boxFocused = [&] { return session.screenshot (window).getPixelAt (21, 75) == boxFocusOutline; };
    ASSERT_TRUE (titleBecomes (0)) << title();
    ASSERT_FALSE (boxFocused());

    // From OK, Tab wraps round to the language box, which shows that it has the focus.
    ASSERT_TRUE (session.typeKeys ({ "Tab" }));
    ASSERT_TRUE (waitFor (boxFocused, 3000)) << "the language box did not take the focus";

    ASSERT_TRUE (session.typeKeys ({ "Down" }));
    EXPECT_TRUE (titleBecomes (1)) << title();
    ASSERT_TRUE (session.typeKeys ({ "Down" }));
    EXPECT_TRUE (titleBecomes (2)) << title();
    EXPECT_TRUE (boxFocused()) << "the box lost the focus to a language change";

    // Tab on to Cancel and OK; OK checks the package and asks the device, in
    // German: the ready screen, with a heading but no box and no warning sign.
    ASSERT_TRUE (session.typeKeys ({ "Tab", "Tab", "Return" }));
    ASSERT_TRUE (waitFor ([&]
    {
        const auto shot = session.screenshot (window);
        bool heading = false;
        for (int x = 20; x < 200 && ! heading; ++x)
            for (int y = 20; y < 34 && ! heading; ++y)
                heading = shot.getPixelAt (x, y).getBrightness() < 0.3f;
        return heading && shot.getPixelAt (21, 75) == screenBackground && shot.getPixelAt (40, 65) == screenBackground;
    }, 10000, 100)) << "no ready screen";
    EXPECT_TRUE (titleBecomes (2)) << title();
    saveScreen ("window-ready-de.png");

    EXPECT_TRUE (app->process.running());
}

TEST_F (UpdateByKeyboard, CloseRequestDuringTransferWaitsAndTheUpdateCompletes)
{
    // A device slow enough (0.2 ms a reply) that the transfer is still going when we ask.
    ASSERT_NO_FATAL_FAILURE (openReadyScreen ({ "--reply-delay-us", "200" }));
    ASSERT_NO_FATAL_FAILURE (pressStart());
    juce::Thread::sleep (1000);

    session.requestClose (window);
    juce::Thread::sleep (2000);
    ASSERT_TRUE (app->process.running()) << "the close request cut the transfer: " << log.loadFileAsString();
    EXPECT_TRUE (progressBarShown (session, window));

    // The transfer runs to its end screen, which stays until the user closes it.
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 180000, 200)) << "transfer did not end";
    juce::Thread::sleep (500);
    ASSERT_TRUE (app->process.running());
    session.requestClose (window);
    auto code = app->process.wait (10000);
    ASSERT_TRUE (code.has_value()) << "the end screen did not close";
    EXPECT_EQ (*code, 0) << log.loadFileAsString();

    device->kill (SIGTERM);
    ASSERT_EQ (device->wait (10000), std::optional<int> (0));
    EXPECT_TRUE (install.flash (241) == install.imageBytes (0x000000, 0x90000));
    EXPECT_TRUE (install.flash (247) == install.imageBytes (0x1D0000, 0x10000));
}

TEST_F (UpdateByKeyboard, CloseRequestWaitsForADeviceThatAnswersBusyBeyondTheStallLimit)
{
    // Every block status is answered "busy": the device is still writing, and
    // a close would cut it, however long it takes. Pulling it ends the update.
    ASSERT_NO_FATAL_FAILURE (openReadyScreen ({ "--busy-polls", "1000000" }));
    ASSERT_NO_FATAL_FAILURE (pressStart());

    session.requestClose (window);
    juce::Thread::sleep (2000);
    ASSERT_TRUE (app->process.running()) << "closed while the first block was written";

    // Past the 30 s that would make a silent device a stalled one.
    juce::Thread::sleep (31000);
    session.requestClose (window);
    juce::Thread::sleep (2000);
    ASSERT_TRUE (app->process.running()) << "a close cut a device that answered busy: " << log.loadFileAsString();

    device->kill (SIGTERM);
    ASSERT_EQ (device->wait (10000), std::optional<int> (0));
    juce::Thread::sleep (1000);
    session.requestClose (window);
    auto code = app->process.wait (10000);
    ASSERT_TRUE (code.has_value()) << "the error screen after the pull did not close";
    EXPECT_EQ (*code, 0) << log.loadFileAsString();
}

TEST_F (UpdateByKeyboard, StartPressedTwiceLeavesTheUpdateRunningToItsEnd)
{
    // A device that takes 0.4 s to answer "begin", as one that erases its flash
    // first may: the second press of a double press lands while the buttons
    // still read "Start" and "Close".
    ASSERT_NO_FATAL_FAILURE (openReadyScreen ({ "--begin-delay-ms", "400" }));
    ASSERT_TRUE (session.typeKeys ({ "Return", "Return" }));
    juce::Thread::sleep (1000);
    ASSERT_TRUE (app->process.running()) << "the second press of Start ended the program: " << log.loadFileAsString();

    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 10000, 50)) << "no transfer screen";
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 180000, 200)) << "transfer did not end";
    juce::Thread::sleep (300);
    EXPECT_EQ (session.screenshot (window).getPixelAt (40, 65), screenBackground) << "an error screen, not the done screen";

    ASSERT_NO_FATAL_FAILURE (closeDoneScreenAndCompareMemory());
}

namespace
{
/** kvl330-update beside the window, on the same devices and lock folder. */
std::unique_ptr<Process> startConsole (const Installation& install, const std::vector<std::string>& args,
                                       const juce::File& output, const juce::File& stateHome)
{
    std::vector<std::string> argv { binDir().getChildFile ("kvl330-update").getFullPathName().toStdString() };
    argv.insert (argv.end(), args.begin(), args.end());
    return std::make_unique<Process> (argv, std::map<std::string, std::string> {
                                          { "DISPLAY", "" },
                                          { "XDG_RUNTIME_DIR", install.runtime.getFullPathName().toStdString() },
                                          { "XDG_STATE_HOME", stateHome.getFullPathName().toStdString() } },
                                      install.programDir, output);
}

/** The message region of the screen the in-process gallery drew as name. */
juce::Image galleryMessage (const char* name)
{
    const auto file = juce::File (KVL_BUILD_DIR).getChildFile ("gallery").getChildFile (juce::String (name) + ".png");
    if (! file.existsAsFile())
    {
        PrivateFolder scratch;
        Process gallery ({ juce::File (KVL_BUILD_DIR).getChildFile ("tests/screen_tests").getFullPathName().toStdString(),
                           "--gtest_filter=Gallery.EveryScreenInEnglishAndJapanese" }, {}, {}, scratch.path.getChildFile ("out"));
        gallery.wait (120000);
    }
    const auto image = juce::ImageFileFormat::loadFrom (file);
    return image.isValid() ? image.getClippedImage ({ 0, 0, 406, 100 }) : image;
}
}

TEST_F (UpdateByKeyboard, OkWhileAConsoleWatchHoldsTheUnitsShowsNotConnectedAndAsksNothing)
{
    // The unit is up to date, so the watch asks it, leaves it, and waits on,
    // holding the units; a window that asked it too would find it ready.
    const auto reports = install.folder.path.getChildFile ("reports.log");
    ASSERT_NO_FATAL_FAILURE (openLanguageScreen ({ "--version", "1.05", "--date-code", "20250601",
                                                   "--log", reports.getFullPathName().toStdString() }));
    PrivateFolder state;
    const auto watchOut = install.folder.path.getChildFile ("watch.out");
    auto watch = startConsole (install, { "watch", install.programDir.getFullPathName().toStdString(), "--yes" }, watchOut, state.path);
    ASSERT_TRUE (waitFor ([&] { return watchOut.loadFileAsString().contains ("already up to date") || ! watch->running(); }, 30000))
        << watchOut.loadFileAsString();
    ASSERT_TRUE (watch->running()) << watchOut.loadFileAsString();
    const auto repliesBefore = repliesLogged (reports);

    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (waitFor ([&] { return session.screenshot (window).getPixelAt (40, 65) != screenBackground; }, 10000, 50))
        << "no error screen";
    juce::Thread::sleep (300);
    const auto expected = galleryMessage ("en_not-connected");
    ASSERT_TRUE (expected.isValid()) << "no gallery picture of the not-connected screen";
    EXPECT_TRUE (sameImage (session.screenshot (window).getClippedImage ({ 0, 0, 406, 100 }), expected))
        << "not the not-connected screen";

    const auto said = "another updater is using the KVL-330s: kvl330-update watch (process " + juce::String (watch->getPid()) + ")";
    EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (said); }, 5000)) << log.loadFileAsString();
    EXPECT_EQ (repliesLogged (reports), repliesBefore) << "the window asked the device";

    // Close on the error screen ends the program (after the guard against the
    // second press of a double press); the watch goes on.
    juce::Thread::sleep (700);
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    EXPECT_EQ (app->process.wait (15000), std::optional<int> (0)) << log.loadFileAsString();
    EXPECT_TRUE (watch->running());
}

TEST_F (UpdateByKeyboard, AConsoleUpdateWhileTheWindowIsReadyWritesNothingAndTheWindowThenWritesTheUnit)
{
    ASSERT_NO_FATAL_FAILURE (openReadyScreen ({ "--busy-polls", "2" }));
    const auto reports = install.folder.path.getChildFile ("reports.log");
    const auto repliesBefore = repliesLogged (reports);

    PrivateFolder state;
    const auto consoleOut = install.folder.path.getChildFile ("console.out");
    auto console = startConsole (install, { "update", install.programDir.getFullPathName().toStdString(), "--yes" }, consoleOut, state.path);
    EXPECT_EQ (console->wait (60000), std::optional<int> (8)) << consoleOut.loadFileAsString();
    const auto said = "another updater is using the KVL-330s: Kvl330UpdateProgram window (process "
                    + juce::String (app->process.getPid()) + ")";
    EXPECT_TRUE (consoleOut.loadFileAsString().contains (said)) << consoleOut.loadFileAsString();
    EXPECT_EQ (repliesLogged (reports), repliesBefore) << "the console reached the device";

    ASSERT_NO_FATAL_FAILURE (pressStart());
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window); }, 180000, 200)) << "transfer did not end";
    juce::Thread::sleep (300);
    EXPECT_EQ (session.screenshot (window).getPixelAt (40, 65), screenBackground) << "an error screen, not the done screen";
    ASSERT_NO_FATAL_FAILURE (closeDoneScreenAndCompareMemory());
}
