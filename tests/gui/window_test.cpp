// The real program in a real window under Xvfb with a window manager: size,
// stacking, fixed size, the frame it asks for, single instance handover,
// close request, title.
#include "lang/Catalogue.h"
// After the program's headers: Xlib defines macros that clash with them.
#include "XSession.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
struct WindowTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (session.ok()) << "no Xvfb/openbox session";
        ASSERT_TRUE (updaterPath().existsAsFile());
    }

    XSession session;
    PrivateFolder runtime;
};

/** Whether a process's main thread is blocked waiting for its X server's reply:
    Xlib waits in poll() on its one connection with no time limit, where the
    program's own loop polls several descriptors with a limit. */
bool waitsForXReply (pid_t pid)
{
    juce::StringArray fields;
    fields.addTokens (juce::File ("/proc/" + juce::String (pid) + "/syscall").loadFileAsString().trim(), " ", {});
    if (fields.size() < 4)
        return false;

    const auto call = fields[0].getIntValue();
    const bool pollCall = call == 7 /* poll */ || call == 271 /* ppoll */;
    const auto descriptors = fields[2].getHexValue64();
    const auto limit = fields[3].getHexValue64();   // poll: an int, -1; ppoll: no time at all
    return pollCall && descriptors == 1 && (call == 271 ? limit == 0 : (limit & 0xffffffff) == 0xffffffff);
}

/** The X server serves only this test's connection while it lives. */
struct ServerGrab
{
    explicit ServerGrab (Display* d) : display (d) { XGrabServer (display); XSync (display, False); }
    ~ServerGrab() { XUngrabServer (display); XFlush (display); }

    Display* display;
};
}

TEST_F (WindowTest, OpensFixedSizeWindowKeptAbove)
{
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);

    const auto area = session.clientArea (w);
    EXPECT_EQ (area.getWidth(), 406);
    EXPECT_EQ (area.getHeight(), 154);
    EXPECT_TRUE (session.hasState (w, "_NET_WM_STATE_ABOVE"));

    // The window manager must see equal minimum and maximum sizes.
    ASSERT_TRUE (waitFor ([&]
    {
        auto hints = session.sizeHints (w);
        return (hints.flags & PMinSize) && (hints.flags & PMaxSize);
    }, 3000));
    auto hints = session.sizeHints (w);
    EXPECT_EQ (hints.min_width, 406);
    EXPECT_EQ (hints.max_width, 406);
    EXPECT_EQ (hints.min_height, 154);
    EXPECT_EQ (hints.max_height, 154);

    // A resize request through the window manager changes nothing.
    XResizeWindow (session.dpy(), w, 600, 300);
    XFlush (session.dpy());
    juce::Thread::sleep (300);
    EXPECT_EQ (session.clientArea (w).getWidth(), 406);
    EXPECT_EQ (session.clientArea (w).getHeight(), 154);

    XSession::savePng (session.screenshot (w), juce::File (KVL_BUILD_DIR).getChildFile ("gallery/window-idle-en.png"));
}

TEST_F (WindowTest, FrameAsksForBorderAndTitleWithMoveOnly)
{
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);

    // What the window manager reads, as xprop shows it: flags functions and
    // decorations; the function move (4); the decorations border (2) and title
    // (8): no window menu, no minimise, maximise or close.
    PrivateFolder out;
    const auto printed = out.path.getChildFile ("xprop.out");
    Process xprop ({ "/usr/bin/xprop", "-id", std::to_string (w), "_MOTIF_WM_HINTS" },
                   { { "DISPLAY", session.name() } }, {}, printed);
    ASSERT_EQ (xprop.wait (10000), std::optional<int> (0));
    EXPECT_EQ (printed.loadFileAsString().trim(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa, 0x0, 0x0");
}

TEST_F (WindowTest, SecondStartEndsAndBringsFirstWindowToFront)
{
    Updater first (session, runtime.path);
    const Window w = session.waitForWindowOf (first.process.getPid());
    ASSERT_NE (w, 0u);

    // The user minimises it; the second start must bring it back with the focus.
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 5000));
    XIconifyWindow (session.dpy(), w, DefaultScreen (session.dpy()));
    XFlush (session.dpy());
    ASSERT_TRUE (waitFor ([&] { return session.mappedWindowsOf (first.process.getPid()).empty(); }, 5000));
    // The window manager moves the focus on after the unmap, in its own time.
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() != w; }, 5000));

    Updater second (session, runtime.path);
    auto code = second.process.wait (10000);
    ASSERT_TRUE (code.has_value()) << "the second start did not end";
    EXPECT_EQ (*code, 0);
    EXPECT_TRUE (session.mappedWindowsOf (second.process.getPid()).empty());

    EXPECT_TRUE (first.process.running());
    EXPECT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 5000))
        << "the running window did not come to the front";
    EXPECT_EQ (session.mappedWindowsOf (first.process.getPid()).size(), 1u);
}

TEST_F (WindowTest, CloseRequestEndsProgramWithExitCodeZero)
{
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);

    session.requestClose (w);
    auto code = app.process.wait (10000);
    ASSERT_TRUE (code.has_value()) << "the program did not end after the close request";
    EXPECT_EQ (*code, 0);
}

// A close request that the program reads during a round trip made outside its
// X input callback (here the open list's pointer poll, on a timer) lies in
// Xlib's queue, and the connection is no longer readable. The server is held
// while the program waits for its reply, so the request always arrives then.
TEST_F (WindowTest, CloseRequestReadDuringAReplyWaitIsHandled)
{
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 5000));

    // A click opens the list whichever widget has the focus.
    const auto box = session.clientArea (w).getTopLeft() + juce::Point<int> (200, 84);
    Process click ({ "/usr/bin/xdotool", "mousemove", std::to_string (box.x), std::to_string (box.y), "click", "1" },
                   { { "DISPLAY", session.name() } });
    ASSERT_EQ (click.wait (10000), std::optional<int> (0));
    ASSERT_TRUE (waitFor ([&] { return session.mappedWindowsOf (app.process.getPid()).size() == 2; }, 10000)) << "no list";

    {
        ServerGrab grab (session.dpy());
        ASSERT_TRUE (waitFor ([&] { return waitsForXReply (app.process.getPid()); }, 10000, 1))
            << "the program made no round trip while the list was open";
        session.requestClose (w);
    }

    auto code = app.process.wait (10000);
    ASSERT_TRUE (code.has_value()) << "the program did not end after the close request";
    EXPECT_EQ (*code, 0);
}

TEST_F (WindowTest, TitleIsTheStartLanguagesProgramTitle)
{
    const struct { const char* lang; const char* title; } cases[] = {
        { "ja_JP.UTF-8", "アップデートプログラム" },
        { "pl_PL.UTF-8", "Updater Program" },
        { "de_DE.UTF-8", "Aktualisierungsprogramm" },
        { "C", "Updater Program" },
        { "zh", "Updater Program" },     // Chinese, but which script is not said
    };

    for (auto& c : cases)
    {
        PrivateFolder ownRuntime;
        Updater app (session, ownRuntime.path, c.lang);
        const Window w = session.waitForWindowOf (app.process.getPid());
        ASSERT_NE (w, 0u) << c.lang;
        // JUCE puts the title into WM_NAME as UTF-8.
        EXPECT_TRUE (waitFor ([&] { return session.utf8Property (w, "WM_NAME") == c.title; }, 3000))
            << c.lang << ": " << session.utf8Property (w, "WM_NAME");
        app.process.kill (SIGKILL);
        app.process.wait (3000);
    }
}

TEST_F (WindowTest, LanguageListOpensAndClosesByKeyboardAndClick)
{
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 5000));
    juce::Thread::sleep (500);

    auto title = [&] { return juce::String::fromUTF8 (session.utf8Property (w, "WM_NAME").c_str()); };
    auto listOpen = [&] { return session.mappedWindowsOf (app.process.getPid()).size() == 2; };
    auto boxFocused = [&] { return session.screenshot (w).getPixelAt (21, 75) == juce::Colour (0xFFBBBBFF); };

    // Return on the focused box opens the list; Down and Return choose the next language.
    ASSERT_TRUE (session.typeKeys ({ "Tab", "Return" }));
    ASSERT_TRUE (waitFor (listOpen, 3000)) << "no list";
    ASSERT_TRUE (session.typeKeys ({ "Down", "Return" }));
    ASSERT_TRUE (waitFor ([&] { return ! listOpen(); }, 3000));
    EXPECT_TRUE (waitFor ([&] { return title() == textTables[txtProgramTitle][1]; }, 3000)) << title();
    EXPECT_TRUE (boxFocused());

    // Escape closes the list and keeps the language.
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (waitFor (listOpen, 3000)) << "no list";
    ASSERT_TRUE (session.typeKeys ({ "Down", "Escape" }));
    ASSERT_TRUE (waitFor ([&] { return ! listOpen(); }, 3000));
    juce::Thread::sleep (300);
    EXPECT_EQ (title(), textTables[txtProgramTitle][1]);
    EXPECT_TRUE (boxFocused());

    // A typed letter picks the language whose name starts with it.
    ASSERT_TRUE (session.typeKeys ({ "d" }));
    EXPECT_TRUE (waitFor ([&] { return title() == textTables[txtProgramTitle][2]; }, 3000)) << title();

    // A click opens the list and gives the box the focus as well.
    ASSERT_TRUE (session.typeKeys ({ "Tab" }));
    ASSERT_TRUE (waitFor ([&] { return ! boxFocused(); }, 3000));
    const auto box = session.clientArea (w).getTopLeft() + juce::Point<int> (200, 84);
    Process click ({ "/usr/bin/xdotool", "mousemove", std::to_string (box.x), std::to_string (box.y), "click", "1" },
                   { { "DISPLAY", session.name() } });
    ASSERT_EQ (click.wait (10000), std::optional<int> (0));
    ASSERT_TRUE (waitFor (listOpen, 3000)) << "no list";
    ASSERT_TRUE (session.typeKeys ({ "Escape" }));
    ASSERT_TRUE (waitFor ([&] { return ! listOpen(); }, 3000));
    EXPECT_TRUE (waitFor (boxFocused, 3000));
}

namespace
{
    // The open list's entries are 20 pixels high (as high as the box); the
    // highlighted one has a navy bar from one pixel inside its left edge.
    constexpr int entryHeight = 20;
    const juce::Colour highlightBar (0xFF000040);

    /** The rows of the list's picture under the highlight bar, as [first, last]; empty when none. */
    juce::Range<int> highlightedRows (const juce::Image& list)
    {
        int first = -1, last = -1;
        for (int y = 0; y < list.getHeight(); ++y)
            if (list.getPixelAt (3, y) == highlightBar)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
    }
}

TEST_F (WindowTest, OpenListFollowsThePointerAndTheKeysAfterThePointerRested)
{
    // The list's pointer poll slows down while the pointer rests; a move and
    // a key must still be answered at once.
    Updater app (session, runtime.path);
    const Window w = session.waitForWindowOf (app.process.getPid());
    ASSERT_NE (w, 0u);
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 5000));
    juce::Thread::sleep (500);

    auto title = [&] { return juce::String::fromUTF8 (session.utf8Property (w, "WM_NAME").c_str()); };
    auto listWindow = [&]
    {
        for (const auto other : session.mappedWindowsOf (app.process.getPid()))
            if (other != w)
                return other;
        return Window (0);
    };
    auto pointerTo = [&] (juce::Point<int> at)
    {
        Process move ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (at.x), std::to_string (at.y) },
                      { { "DISPLAY", session.name() } });
        return move.wait (10000) == std::optional<int> (0);
    };
    const auto screen = session.clientArea (DefaultRootWindow (session.dpy()));
    const juce::Point<int> away (screen.getRight() - 5, screen.getBottom() - 5);
    // Longer than the second after which the poll slows down.
    const auto rest = [] { juce::Thread::sleep (1500); };

    ASSERT_TRUE (session.typeKeys ({ "Tab", "Return" }));
    ASSERT_TRUE (waitFor ([&] { return listWindow() != 0; }, 3000)) << "no list";
    ASSERT_TRUE (pointerTo (away));
    rest();

    // The pointer comes to the fifth entry (Italian): the bar follows it.
    const auto list = session.clientArea (listWindow());
    const int border = (list.getHeight() - numLanguages * entryHeight) / 2;
    const int pointedRow = border + 4 * entryHeight + entryHeight / 2;
    ASSERT_TRUE (pointerTo (list.getPosition() + juce::Point<int> (list.getWidth() / 2, pointedRow)));
    EXPECT_TRUE (waitFor ([&] { return highlightedRows (session.screenshot (listWindow())).contains (pointedRow); }, 3000))
        << "the bar did not come to the entry under the pointer";

    // Resting over it, then Down: the bar goes one entry down, and Return picks Dutch.
    rest();
    ASSERT_TRUE (session.typeKeys ({ "Down" }));
    EXPECT_TRUE (waitFor ([&] { return highlightedRows (session.screenshot (listWindow())).contains (pointedRow + entryHeight); }, 3000))
        << "Down did not move the bar";
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (waitFor ([&] { return listWindow() == 0; }, 3000));
    EXPECT_TRUE (waitFor ([&] { return title() == textTables[txtProgramTitle][5]; }, 3000)) << title();

    // Open again, the pointer resting away: a click on the third entry picks German.
    ASSERT_TRUE (session.typeKeys ({ "Return" }));
    ASSERT_TRUE (waitFor ([&] { return listWindow() != 0; }, 3000)) << "no list";
    ASSERT_TRUE (pointerTo (away));
    rest();
    const auto reopened = session.clientArea (listWindow());
    const auto third = reopened.getPosition() + juce::Point<int> (reopened.getWidth() / 2, border + 2 * entryHeight + entryHeight / 2);
    Process click ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (third.x), std::to_string (third.y), "click", "1" },
                   { { "DISPLAY", session.name() } });
    ASSERT_EQ (click.wait (10000), std::optional<int> (0));
    ASSERT_TRUE (waitFor ([&] { return listWindow() == 0; }, 3000)) << "the click did not close the list";
    EXPECT_TRUE (waitFor ([&] { return title() == textTables[txtProgramTitle][2]; }, 3000)) << title();
}

TEST_F (WindowTest, TerminationSignalQuitsLikeAnyOtherQuit)
{
    for (int signal : { SIGTERM, SIGINT })
    {
        PrivateFolder ownRuntime;
        Updater app (session, ownRuntime.path);
        ASSERT_NE (session.waitForWindowOf (app.process.getPid()), 0u);

        app.process.kill (signal);
        auto code = app.process.wait (10000);
        ASSERT_TRUE (code.has_value()) << signal;
        EXPECT_EQ (*code, 0) << signal;
    }
}

TEST_F (WindowTest, UnusablePrivateFolderDoesNotKeepTheProgramFromStarting)
{
    // Someone else's (here: world-writable) folder where the handover would live:
    // no handover, but the window still opens.
    auto folder = runtime.path.getChildFile ("Kvl330UpdateProgram");
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);

    Updater app (session, runtime.path);
    EXPECT_NE (session.waitForWindowOf (app.process.getPid()), 0u);
}
