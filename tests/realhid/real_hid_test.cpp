// Whole updates across a real kernel's USB and HID stacks: the virtual
// KVL-330 serves the device side of a USB HID gadget (dummy_hcd), and the
// updaters reach it as any USB device, through hidraw on Linux and through
// Wine's winebus on Windows. Each run is checked byte for byte against the
// device's memory. The program runs as root inside scripts/test-real-hid's
// guest, which it needs for the gadget; elsewhere every test is skipped.
#include "console_run.h"
#include "XSession.h"
#include "HidrawNode.h"
#include "DeviceLinkTestSupport.h"
#include "device/HidCtrl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace console_run;
using kvltest::binDir;
using kvltest::waitFor;

namespace
{
const char* testIdentity = "1209:0001";

juce::File sourceDir()   { return juce::File (KVL_SOURCE_DIR); }
juce::File testsDir()    { return juce::File (KVL_BUILD_DIR).getChildFile ("tests"); }
juce::File windowsBin()  { return juce::File (KVL_WINDOWS_BIN_DIR); }
// Where the guest's findings (screenshots of a failure) are carried out.
juce::File guestOut()
{
    const char* out = std::getenv ("KVL_GUEST_OUT");
    return out != nullptr ? juce::File (out) : juce::File::getSpecialLocation (juce::File::tempDirectory);
}

// The gadget every test plugs its device into, and the library's identity
// list naming it; made once per run of the program.
struct GadgetRig
{
    GadgetRig()
    {
        if (std::getenv ("KVL_GUEST_KERNEL") == nullptr)
        {
            skipWhy = "needs the guest of scripts/test-real-hid (a kernel with a USB gadget of our own)";
            return;
        }

        kvltest::PrivateFolder scratch;
        const auto out = scratch.path.getChildFile ("gadget");
        Process maker ({ sourceDir().getChildFile ("scripts/usb-gadget").getFullPathName().toStdString(),
                         "create", "kvl330", testIdentity }, {}, {}, out);
        if (maker.wait (60000) != std::optional<int> (0))
        {
            failWhy = "scripts/usb-gadget create failed: " + out.loadFileAsString().toStdString();
            return;
        }
        folder = out.loadFileAsString().trim().toStdString();

        // /dev/uhid, for the device made through uhid.
        Process uhid ({ "/sbin/modprobe", "uhid" }, {}, {}, out);
        if (uhid.wait (60000) != std::optional<int> (0))
            failWhy = "modprobe uhid failed: " + out.loadFileAsString().toStdString();

        // Root's list, in a folder only root may write, as the library demands.
        ::mkdir ("/etc/kvl330hid", 0755);
        ::chmod ("/etc/kvl330hid", 0755);
        std::ofstream list ("/etc/kvl330hid/devices");
        list << "# the test gadget\n" << testIdentity << " 402\n";
        list.close();
        ::chmod ("/etc/kvl330hid/devices", 0644);
        if (! list)
            failWhy = "cannot write /etc/kvl330hid/devices";
    }

    std::string folder, skipWhy, failWhy;
};

const GadgetRig& rig()
{
    static const GadgetRig r;
    return r;
}

VirtualDeviceOptions gadgetDevice (VirtualDeviceOptions options = {})
{
    options.gadgetFolder = rig().folder;
    return options;
}

// A program that looks for the device once at its start must find it
// enumerated: the kernel makes the hidraw node a moment after the plug.
::testing::AssertionResult enumerated()
{
    if (! hidraw::waitForNode (0x1209, 0x0001).empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the kernel made no hidraw node for the gadget within 10 s";
}

// A program's output and exit code, run to its end.
struct Finished
{
    std::optional<int> exitCode;
    juce::String output;
};

Finished runToEnd (const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   int timeoutMs, const juce::File& workingDir = {})
{
    kvltest::PrivateFolder scratch;
    const auto out = scratch.path.getChildFile ("out");
    Process process (args, env, workingDir, out);
    Finished finished;
    finished.exitCode = process.wait (timeoutMs);
    finished.output = out.loadFileAsString();
    return finished;
}

// Wine in the guest: the prefix scripts/test-real-hid made (winebus's
// hidraw bus on, the identity in the registry), with a null display driver
// for the console programs.
std::map<std::string, std::string> wineEnvironment()
{
    const char* prefix = std::getenv ("KVL_GUEST_WINEPREFIX");
    return { { "WINEPREFIX", prefix != nullptr ? prefix : "" }, { "WINEDEBUG", "-all" },
             { "WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d" }, { "DISPLAY", "" } };
}

std::string wine64()   { return "/usr/lib/wine/wine64"; }

// The same for Wine: winebus adds a device from udev a while after Wine
// starts, so a Windows program that looks once at its start is given a HID
// stack that lists the device already, as Windows would have long before.
::testing::AssertionResult listedByWine()
{
    const auto probe = juce::File (KVL_WINDOWS_BIN_DIR).getChildFile ("kvl330-winhid-roundtrip.exe");
    std::string last;
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        kvltest::PrivateFolder scratch;
        const auto out = scratch.path.getChildFile ("out");
        Process process ({ wine64(), probe.getFullPathName().toStdString(), "--count", "1", "1209:0001" }, wineEnvironment(), {}, out);
        if (process.wait (120000) == std::optional<int> (0))
            return ::testing::AssertionSuccess();
        last = out.loadFileAsString().toStdString();
        juce::Thread::sleep (2000);
    }
    return ::testing::AssertionFailure() << "Wine's HID stack did not list the gadget: " << last;
}

// Whether a DLL holds an ASCII or UTF-16 text.
bool binaryHolds (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const std::string all ((const char*) bytes.getData(), bytes.getSize());
    std::string wide;
    for (auto c : text.toStdString())
        wide += std::string { c, '\0' };
    return all.find (text.toStdString()) != std::string::npos || all.find (wide) != std::string::npos;
}
}

struct RealKernelHid : ::testing::Test
{
    void SetUp() override
    {
        if (! rig().skipWhy.empty())
            GTEST_SKIP() << rig().skipWhy;
        ASSERT_TRUE (rig().failWhy.empty()) << rig().failWhy;
    }
};

// The transport alone: state queries and their replies through hidraw, from
// a program that knows nothing of our library.
TEST_F (RealKernelHid, HidrawCarriesReportsBothWays)
{
    ConsoleRun run (gadgetDevice());
    ASSERT_TRUE (run.device.isPluggedIn());
    const auto finished = runToEnd ({ testsDir().getChildFile ("kvl330-hidraw-roundtrip").getFullPathName().toStdString(),
                                      "--count", "1000", testIdentity }, {}, 120000);
    EXPECT_EQ (finished.exitCode, std::optional<int> (0)) << finished.output;
    EXPECT_EQ (run.device.exchanges(), 1000u) << finished.output;
    std::cout << finished.output;
}

TEST_F (RealKernelHid, ConsoleUpdateOfAMainImageThroughHidrawIsByteExact)
{
    ConsoleRun run (gadgetDevice());
    const auto image = run.addMainImage();
    ASSERT_TRUE (enumerated());
    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" }, 280000);
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.out << outcome.err;
    EXPECT_TRUE (run.device.finishReceived());
    expectMainImageInDevice (run.device, image);
}

// The same device made through uhid instead: a HID device of the kernel's
// own on the USB bus, no USB underneath.
TEST_F (RealKernelHid, ConsoleUpdateOfAMainImageThroughUhidIsByteExact)
{
    VirtualDeviceOptions options;
    options.uhidIdentity = 0x12090001;
    ConsoleRun run (options);
    const auto image = run.addMainImage();
    ASSERT_TRUE (enumerated());
    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" }, 280000);
    ASSERT_EQ (outcome.exitCode, std::optional<int> (0)) << outcome.out << outcome.err;
    EXPECT_TRUE (run.device.finishReceived());
    expectMainImageInDevice (run.device, image);
}

// Pulled out mid-transfer: the gadget is unbound after the 500th report,
// in the first block, and the kernel reports the device gone.
TEST_F (RealKernelHid, UnplugMidTransferEndsOnCancelled)
{
    VirtualDeviceOptions options;
    options.unplugAfter = 500;
    ConsoleRun run (gadgetDevice (options));
    run.addMainImage();
    ASSERT_TRUE (enumerated());
    const auto outcome = run.run ({ "update", run.packageFolder(), "--yes" }, 120000);
    EXPECT_EQ (outcome.exitCode, std::optional<int> (6)) << outcome.out << outcome.err;
    EXPECT_TRUE (outcome.err.contains ("Error ID: 0x0E37")) << outcome.out << outcome.err;
    EXPECT_FALSE (outcome.err.contains ("complete")) << outcome.err;
    EXPECT_FALSE (run.device.isPluggedIn());
    EXPECT_EQ (run.device.exchanges(), 500u);
    EXPECT_EQ (run.device.blocksWritten(), 0u);
}

// A unit that goes and a unit that comes on the same port: watch writes the
// first, which unplugs after its finish report, then finds the second.
TEST_F (RealKernelHid, ADeviceThatGoesAndComesBackIsFoundAgain)
{
    VirtualDeviceOptions options;
    options.unplugAfterFinish = true;
    ConsoleRun run (gadgetDevice (options));
    const auto image = run.addDspImage (1);
    auto watcher = run.start ({ "watch", run.packageFolder(), "--yes", "--count", "2", "--idle-timeout", "120" });

    ASSERT_TRUE (waitFor ([&] { return ! run.device.isPluggedIn(); }, 120000, 50)) << "the first unit was not written";
    EXPECT_TRUE (run.device.finishReceived());
    EXPECT_TRUE (run.device.memory (245) == image);

    VirtualDevice second (gadgetDevice (options));
    ASSERT_TRUE (second.plugIn());
    ASSERT_TRUE (waitFor ([&] { return second.finishReceived(); }, 120000, 50))
        << "the unit plugged in again was not found: " << run.outFile.loadFileAsString();
    EXPECT_EQ (watcher->wait (30000), std::optional<int> (0)) << run.outFile.loadFileAsString() << run.errFile.loadFileAsString();
    EXPECT_TRUE (second.memory (245) == image);
}

// Whether a screen shows anything dark, such as its texts.
bool holdsText (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            if (image.getPixelAt (x, y).getBrightness() < 0.3f)
                return true;
    return false;
}

// The progress bar's one-pixel frame, which the growing bar never covers.
bool progressBarShown (const kvltest::XSession& session, Window w)
{
    return session.screenshot (w).getPixelAt (21, 75) == juce::Colour (0xFF080808);
}

// The window, driven by the keyboard under Xvfb in the guest: OK, Start,
// then OK on the done screen ends the program.
TEST_F (RealKernelHid, WindowUpdateByKeyboardIsByteExact)
{
    kvltest::XSession session;
    ASSERT_TRUE (session.ok());

    ConsoleRun run (gadgetDevice());
    const auto image = run.addMainImage();
    ASSERT_TRUE (enumerated());
    const auto programDir = run.folder.path;
    for (auto name : { "Kvl330UpdateProgram", "libkvl330hid.so", "libkvlmessagequeue.so" })
        ASSERT_TRUE (binDir().getChildFile (name).copyFileTo (programDir.getChildFile (name))) << name;
    programDir.getChildFile ("Kvl330UpdateProgram").setExecutePermission (true);

    const auto log = run.folder.path.getSiblingFile (run.folder.path.getFileName() + ".window");
    const auto runtime = juce::File (std::getenv ("XDG_RUNTIME_DIR"));
    kvltest::Updater app (session, runtime, "en_US.UTF-8", programDir, log);
    const auto window = session.waitForWindowOf (app.process.getPid(), 60000);
    ASSERT_NE (window, 0u) << log.loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 20000));

    // Keys count only once the first screen is drawn, which under emulation
    // takes a while after the window appears.
    const auto settled = [&]
    {
        const auto before = session.screenshot (window);
        juce::Thread::sleep (700);
        const auto after = session.screenshot (window);
        return before.isValid() && kvltest::sameImage (before, after) && holdsText (before);
    };
    const bool drawn = waitFor (settled, 60000, 100);
    if (! drawn)
        kvltest::XSession::savePng (session.screenshot (window), guestOut().getChildFile ("window-not-drawn.png"));
    ASSERT_TRUE (drawn) << "the first screen was not drawn: " << log.loadFileAsString();
    const auto languageScreen = session.screenshot (window);

    ASSERT_TRUE (session.typeKeys ({ "Return" }));   // OK: the package and the device are checked
    const bool asked = waitFor ([&] { return run.device.exchanges() >= 2; }, 60000, 50);
    if (! asked)
        kvltest::XSession::savePng (session.screenshot (window), guestOut().getChildFile ("window-not-asked.png"));
    ASSERT_TRUE (asked) << "the device was not asked: " << log.loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return ! kvltest::sameImage (session.screenshot (window), languageScreen); }, 30000, 100))
        << "no ready screen";
    ASSERT_TRUE (waitFor (settled, 30000, 100)) << "the ready screen did not settle";
    ASSERT_TRUE (session.typeKeys ({ "Return" }));   // Start
    ASSERT_TRUE (waitFor ([&] { return progressBarShown (session, window); }, 60000, 100)) << "no transfer screen";
    ASSERT_TRUE (waitFor ([&] { return run.device.finishReceived(); }, 280000, 200)) << "the transfer did not end";
    ASSERT_TRUE (waitFor ([&] { return ! progressBarShown (session, window) && settled(); }, 60000, 100)) << "no done screen";
    ASSERT_TRUE (session.typeKeys ({ "Return" }));   // OK ends the program
    EXPECT_EQ (app.process.wait (30000), std::optional<int> (0)) << log.loadFileAsString();
    expectMainImageInDevice (run.device, image);
}

// Windows's HID stack through Wine, winebus and hidraw: state queries with
// and without the report-ID byte in front. The bare 64-byte writer must
// fail, or the stage could not tell a writer that forgets it.
struct WineReportCase
{
    const char* name;
    bool withReportId;
    int exitCode;
    std::uint64_t exchanges;
};

struct RealKernelHidUnderWine : RealKernelHid, ::testing::WithParamInterface<WineReportCase> {};

TEST_P (RealKernelHidUnderWine, WindowsHidStackTakesReportsOnlyWithTheirReportIdByte)
{
    const auto probe = windowsBin().getChildFile ("kvl330-winhid-roundtrip.exe");
    ASSERT_TRUE (probe.existsAsFile()) << probe.getFullPathName() << " is not built";

    ConsoleRun run (gadgetDevice());
    ASSERT_TRUE (enumerated());
    std::vector<std::string> args { wine64(), probe.getFullPathName().toStdString(), "--count", "20", testIdentity };
    if (! GetParam().withReportId)
        args.insert (args.end() - 1, "--without-report-id");
    const auto finished = runToEnd (args, wineEnvironment(), 180000);
    EXPECT_EQ (finished.exitCode, std::optional<int> (GetParam().exitCode)) << finished.output;
    EXPECT_EQ (run.device.exchanges(), GetParam().exchanges) << finished.output;
    std::cout << finished.output;
}

const WineReportCase wineReportCases[] = {
    { "with_report_id", true, 0, 20 },
    { "without_report_id", false, 1, 0 },
};

INSTANTIATE_TEST_SUITE_P (Writers, RealKernelHidUnderWine, ::testing::ValuesIn (wineReportCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The x64 console updater under Wine, through winebus and hidraw: a DSP
// data image (one block), each report a round trip through Wine's HID stack.
TEST_F (RealKernelHid, WineConsoleUpdateOfADspImageIsByteExact)
{
    const auto updater = windowsBin().getChildFile ("kvl330-update.exe");
    const auto library = windowsBin().getChildFile ("kvl330hid.dll");
    ASSERT_TRUE (updater.existsAsFile() && library.existsAsFile()) << "the x64 Windows build is missing in " << windowsBin().getFullPathName();
    if (! binaryHolds (library, "HID Devices"))
        GTEST_SKIP() << "this build's kvl330hid.dll reads no identity list: it has no real-HID backend yet";

    ConsoleRun run (gadgetDevice());
    const auto image = run.addDspImage (1);
    ASSERT_TRUE (enumerated());
    ASSERT_TRUE (listedByWine());
    const auto probeExchanges = run.device.exchanges();
    for (const auto& file : { updater, library })
        ASSERT_TRUE (file.copyFileTo (run.folder.path.getChildFile (file.getFileName())));

    const auto finished = runToEnd ({ wine64(), run.folder.path.getChildFile ("kvl330-update.exe").getFullPathName().toStdString(),
                                      "update", "--yes" }, wineEnvironment(), 280000, run.folder.path);
    ASSERT_EQ (finished.exitCode, std::optional<int> (0)) << finished.output;
    EXPECT_GT (run.device.exchanges(), probeExchanges + 2000) << "the block did not go through the device";
    EXPECT_TRUE (run.device.finishReceived());
    EXPECT_TRUE (run.device.memory (245) == image);
}

// The device library opened twice in one process, a gadget's session and a
// socket device's, in either order: the second HidCtrl::open must deliver
// replies as the first did.
TEST_F (RealKernelHid, ASecondLibrarySessionStillDeliversReplies)
{
    devicetest::ScopedRuntimeFolder runtime;

    for (const bool gadgetFirst : { true, false })
    {
        for (const bool gadget : { gadgetFirst, ! gadgetFirst })
        {
            SCOPED_TRACE (std::string (gadgetFirst ? "gadget first, " : "socket first, ") + (gadget ? "gadget session" : "socket session"));
            VirtualDevice device (gadget ? gadgetDevice() : VirtualDeviceOptions {});
            ASSERT_TRUE (device.plugIn());
            if (gadget)
                ASSERT_TRUE (enumerated());

            devicetest::RecordingHandler handler;
            HidCtrl ctrl;
            ASSERT_TRUE (ctrl.open (&handler));
            for (std::uint8_t target : { std::uint8_t (0xF0), std::uint8_t (0xF7) })
            {
                const int before = handler.inputs;
                const auto query = devicetest::makeReport (target, 0);
                ASSERT_TRUE (ctrl.write (query.data()));
                EXPECT_TRUE (devicetest::pumpUntil ([&] { return handler.inputs > before; }, 10000))
                    << "no reply to a query to 0x" << std::hex << (int) target;
                EXPECT_EQ (ctrl.getReportBuffer()[0], target);
            }
            ctrl.close();
            device.unplug();
            if (gadget)   // gone from the kernel before the next session looks
                EXPECT_TRUE (waitFor ([] { return hidraw::findNode (0x1209, 0x0001).empty(); }, 10000, 50));
        }
    }
}
