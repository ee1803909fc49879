// The Windows window at rest under Wine: with nothing to draw it sleeps. Its
// threads are Linux threads of the Wine loader's process, so their context
// switches are its wake-ups. Under Wine a wait for the display's vertical
// blank returns at once, so a window that waited for one without pause would
// wake more than a thousand times a second here. After the rest it still
// draws the next screen.
//
// The pointer rests off the window: while it is over a window that asked to
// hear of its leaving (JUCE's windows do), Wine polls it on a timer at the
// mouse-hover time (400 ms), some 35 wake-ups a second of wineserver round
// trips that Windows, which tracks the pointer in its kernel, does not have.
#include "WineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kvltest;

namespace
{
/** Voluntary and involuntary context switches of all the process's threads
    so far, and how many threads were read. */
struct Switches
{
    long long count = 0;
    int threads = 0;
};

Switches contextSwitches (int pid)
{
    Switches result;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/task", error))
    {
        std::ifstream status (task.path() / "status");
        std::string line;
        bool read = false;
        while (std::getline (status, line))
        {
            for (const char* key : { "voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:" })
            {
                if (line.rfind (key, 0) == 0)
                {
                    result.count += std::stoll (line.substr (std::strlen (key)));
                    read = true;
                }
            }
        }
        if (read)
            ++result.threads;
    }
    return result;
}

/** Wake-ups a second of the process over the given time. */
double wakeupsPerSecond (int pid, int overMs)
{
    const auto before = contextSwitches (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (overMs);
    const auto after = contextSwitches (pid);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_GT (before.threads, 0) << "no thread of process " << pid << " could be read";
    return (double) (after.count - before.count) / seconds;
}

constexpr double mostWakeupsPerSecond = 50;

void movePointerTo (const XSession& session, int x, int y)
{
    Process move ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (x), std::to_string (y) },
                  { { "DISPLAY", session.name() } });
    EXPECT_EQ (move.wait (10000), std::optional<int> (0));
}

// Under user-mode emulation each thread of the program is a thread of
// the emulator's process, so the same count holds there.
struct WineIdle : WineFixture {};
}

TEST_F (WineIdle, TheWindowAtRestWakesSeldomAndStillDrawsTheNextScreen)
{
    ASSERT_TRUE (install.addMainImage());
    device = install.startDevice (session);
    ASSERT_TRUE (device->running()) << install.deviceLog.loadFileAsString();

    app = install.startUpdater (session);
    const Window w = session.waitForWindowOf (app->getPid(), limitMs (60000, 600000));
    ASSERT_NE (w, 0u) << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, limitMs (10000, 60000)));
    const auto area = session.clientArea (w);
    movePointerTo (session, area.getRight() + 50, area.getBottom() + 50);

    // The start's own work (fonts, the device's answers) settles first;
    // under the emulator each new path of code is translated first too.
    juce::Thread::sleep (limitMs (2000, 20000));
    EXPECT_LE (wakeupsPerSecond (app->getPid(), 4000), mostWakeupsPerSecond) << "language choice";

    // A window that drew nothing since it went to rest must still draw a new
    // screen: the ready screen with the versions, as the Windows screen tests
    // drew it in-process.
    const auto ready = referenceScreen (session, "en_ready");
    ASSERT_TRUE (ready.isValid());
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    EXPECT_TRUE (waitFor ([&] { return sameImage (messageRegion (session.screenshot (w)), messageRegion (ready)); }, limitMs (10000, 60000), 50))
        << "the window did not draw the ready screen";
    XSession::savePng (session.screenshot (w), windowsGallery().getChildFile ("window-ready-after-rest-en.png"));
    juce::Thread::sleep (limitMs (1000, 10000));
    EXPECT_LE (wakeupsPerSecond (app->getPid(), 4000), mostWakeupsPerSecond) << "ready";

    session.requestClose (w);
    EXPECT_EQ (app->wait (limitMs (15000, 120000)), std::optional<int> (0));
    ASSERT_NO_FATAL_FAILURE (stopDevice());
}
