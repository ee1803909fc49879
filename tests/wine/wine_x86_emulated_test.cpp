// The 32-bit programs where the machine runs them only under user-mode
// emulation (qemu), where every process spends a minute or two starting:
// one x86 virtual device serves both x86 updaters. The window writes a main
// image by keyboard (OK, Start, OK), then the console updater writes the
// DSP images, and the device's memory then holds both byte for byte. Where
// 32-bit code runs natively, the whole x86 set (WineUpdate, WineConsole and
// the rest) runs instead and this test is skipped.
#include "WineFixture.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
const juce::Colour progressBackground { 0xFF080808 };

struct WineEmulated : WineFixture
{
    void SetUp() override
    {
        WineFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! windowsProgramsEmulated())
            GTEST_SKIP() << "32-bit code runs natively here: the whole x86 set covers this";
        // Seen with Debian 12's qemu-i386 7.2 and Wine 8: the x86 window ended
        // on "qemu: uncaught target signal 11 (Segmentation fault)" before its
        // window appeared, and the x86 console update stopped after its first
        // exchange with every thread of it waiting.
        if (juce::SystemStats::getEnvironmentVariable ("KVL_X86_EMULATED_UPDATES", {}) != "1")
            GTEST_SKIP() << "the x86 updaters do not yet run reliably under qemu-i386 (README, Testing); "
                            "KVL_X86_EMULATED_UPDATES=1 runs this";
    }

    bool progressBarShown()
    {
        return session.screenshot (window).getPixelAt (21, 75) == progressBackground;
    }

    /** The window shows the screen that the in-process tests drew as galleryName. */
    bool shows (const char* galleryName, int limit)
    {
        const auto reference = referenceScreen (session, galleryName);
        if (! reference.isValid())
        {
            ADD_FAILURE() << "no reference screen " << galleryName;
            return false;
        }

        return waitFor ([&] { return sameImage (messageRegion (session.screenshot (window)), messageRegion (reference)); },
                        limit, 200);
    }

    Window window = 0;
};

}

TEST_F (WineEmulated, WindowThenConsoleUpdateOneDeviceByteForByte)
{
    // The prefix is the build's: start this test's record afresh.
    stateFolderInPrefix().deleteRecursively();
    ASSERT_TRUE (install.addMainImage());

    const struct { const char* kind; const char* name; int target; } dspImages[] = {
        { "prog", "kvlc1_dsp_prog.bin", 244 },
        { "data", "kvlc1_dsp_data.bin", 245 },
        { "cymbal", "kvlc1_dsp_cymbal_data.bin", 246 },
    };
    const auto dspFolder = install.folder.path.getChildFile ("dsp");
    ASSERT_TRUE (dspFolder.createDirectory());
    for (auto& image : dspImages)
    {
        Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-dsp",
                         dspFolder.getChildFile (image.name).getFullPathName().toStdString(), image.kind }, {});
        ASSERT_EQ (maker.wait (20000), std::optional<int> (0)) << image.name;
    }

    device = install.startDevice (session, { "--busy-polls", "2" });
    ASSERT_TRUE (install.deviceLog.loadFileAsString().contains ("plugged in:"))
        << howItStands (*device) << ": " << install.deviceLog.loadFileAsString();

    // The window, by keyboard.
    app = install.startUpdater (session);
    window = session.waitForWindowOf (app->getPid(), 900000);
    ASSERT_NE (window, 0u) << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 60000));
    EXPECT_TRUE (shows ("en_idle", 120000));

    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    EXPECT_TRUE (shows ("en_ready", 300000)) << "versions 1.02 and 1.05 expected";

    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (waitFor ([&] { return progressBarShown(); }, 120000, 100)) << "no transfer screen";
    const auto transferStart = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown(); }, 1800000, 500)) << "transfer did not end";
    std::cout << "the window's transfer took " << (juce::Time::getMillisecondCounter() - transferStart) / 1000 << " s\n";
    EXPECT_TRUE (shows ("en_done", 120000));

    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    EXPECT_EQ (app->wait (120000), std::optional<int> (0));

    // The console updater, against the same device, with a folder of DSP images.
    auto console = install.startConsoleUpdater (session, { "update", windowsPath (dspFolder), "--yes" });
    const auto code = console->wait (1800000);
    const auto output = install.updaterLog.loadFileAsString();
    EXPECT_EQ (code, std::optional<int> (0)) << output;
    EXPECT_TRUE (output.contains ("package: DSP images")) << output;
    EXPECT_TRUE (output.contains ("is now complete")) << output;

    // The run's log names the library it bound, ours beside it, and the program's bitness.
    const auto log = stateFolderInPrefix().getChildFile ("updater.log").loadFileAsString();
    const auto dll = juce::String (windowsPath (install.programDir.getChildFile ("kvl330hid.dll")));
    EXPECT_TRUE (log.containsIgnoreCase ("device library: " + dll + ", version ")) << dll << "\n" << log;
    EXPECT_TRUE (log.contains ("(32-bit)")) << log;

    device->kill (SIGINT);
    ASSERT_EQ (device->wait (120000), std::optional<int> (0)) << install.deviceLog.loadFileAsString();

    EXPECT_TRUE (install.flash (241) == fileSlice (install.image, 0x000000, 0x90000));
    EXPECT_TRUE (install.flash (242) == fileSlice (install.image, 0x090000, 0x90000));
    EXPECT_TRUE (install.flash (243) == fileSlice (install.image, 0x120000, 0xB0000));
    EXPECT_TRUE (install.flash (247) == fileSlice (install.image, 0x1D0000, 0x10000));
    for (auto& image : dspImages)
    {
        const auto file = dspFolder.getChildFile (image.name);
        EXPECT_TRUE (install.flash (image.target) == fileSlice (file, 0, (size_t) file.getSize())) << image.name;
    }
}
