// The Windows program in a real window under Wine: its size, stacking and
// title in the start language, the single instance, the close request, and
// its size and layout at high DPI.
#include "WineFixture.h"
#include "lang/Catalogue.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
struct WineWindow : WineFixture {};

/** What Windows knows of the window it has in front. */
struct ForegroundWindow
{
    std::string title;
    std::uint32_t style = 0, extendedStyle = 0;
};

ForegroundWindow foreground (const XSession& session)
{
    PrivateFolder folder;
    const auto out = folder.path.getChildFile ("probe.out");
    auto probe = startWindowsProgram (session, windowsBinDir().getChildFile ("window_probe.exe").getFullPathName().toStdString(), {},
                                      "en_US.UTF-8", folder.path, out);
    probe->wait (20000);
    const auto lines = juce::StringArray::fromLines (out.loadFileAsString());
    ForegroundWindow result;
    result.title = lines[0].toStdString();
    result.style = (std::uint32_t) lines[1].getHexValue64();
    result.extendedStyle = (std::uint32_t) lines[2].getHexValue64();
    return result;
}

std::string foregroundTitle (const XSession& session)
{
    return foreground (session).title;
}

/** The share of pixels that differ by more than a quarter of the range in
    any channel; images of different sizes differ everywhere. */
double differingShare (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 1.0;

    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 64 || std::abs (p.getGreen() - q.getGreen()) > 64
                || std::abs (p.getBlue() - q.getBlue()) > 64)
                ++differing;
        }

    return differing / (double) (a.getWidth() * a.getHeight());
}

/** Where the text and lines of a screen are: the bounds of its dark pixels. */
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.35f)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
    return bounds;
}

int languageIndex (const char* name)
{
    for (int i = 0; i < numLanguages; ++i)
        if (languageNameTable[i] == juce::String::fromUTF8 (name))
            return i;
    return -1;
}
}

TEST_F (WineWindow, OpensFixedAboveOthersAndTitledInTheStartLanguage)
{
    const struct { const char* lang; const char* languageName; } cases[] = {
        { "en_US.UTF-8", "English" },
        { "ja_JP.UTF-8", "日本語" },
        { "de_DE.UTF-8", "Deutsch" },
        { "ru_RU.UTF-8", "Русский" },
        { "zh_CN.UTF-8", "简体中文" },
    };

    for (auto& c : cases)
    {
        const int language = languageIndex (c.languageName);
        ASSERT_GE (language, 0) << c.languageName;
        const auto expectedTitle = textTables[txtProgramTitle][language].toStdString();

        auto app = install.startUpdater (session, c.lang);
        const Window w = session.waitForWindowOf (app->getPid(), 60000);
        ASSERT_NE (w, 0u) << c.lang << ", " << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();

        EXPECT_TRUE (waitFor ([&] { return session.utf8Property (w, "_NET_WM_NAME") == expectedTitle; }, 5000))
            << c.lang << ": " << session.utf8Property (w, "_NET_WM_NAME");
        EXPECT_EQ (session.clientArea (w).getWidth(), 406) << c.lang;
        EXPECT_EQ (session.clientArea (w).getHeight(), 154) << c.lang;
        EXPECT_TRUE (waitFor ([&] { return session.hasState (w, "_NET_WM_STATE_ABOVE"); }, 3000)) << c.lang;

        // As Windows has it: a caption, no system menu, no minimise or
        // maximise box, no sizing frame; topmost.
        ForegroundWindow front;
        EXPECT_TRUE (waitFor ([&] { front = foreground (session); return front.title == expectedTitle; }, 10000)) << c.lang;
        EXPECT_EQ (front.style & 0x00C00000u /* WS_CAPTION */, 0x00C00000u) << c.lang;
        EXPECT_EQ (front.style & (0x00080000u | 0x00020000u | 0x00010000u | 0x00040000u), 0u)
            << c.lang << " (WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME)";
        EXPECT_NE (front.extendedStyle & 0x00000008u /* WS_EX_TOPMOST */, 0u) << c.lang;

        session.requestClose (w);
        EXPECT_EQ (app->wait (15000), std::optional<int> (0)) << c.lang;
    }
}

// Wine does not hand a window's activation on to the X window manager when
// another process's window is active, so the foreground is asked of Windows
// (Wine's own state); minimising from outside is left out, since Wine ignores
// an iconify of a window without a minimise box.
TEST_F (WineWindow, SecondStartEndsAndTheFirstWindowComesToTheFront)
{
    auto first = install.startUpdater (session);
    const Window w = session.waitForWindowOf (first->getPid(), 60000);
    ASSERT_NE (w, 0u) << howItStands (*first) << ": " << install.updaterLog.loadFileAsString();
    const auto title = session.utf8Property (w, "_NET_WM_NAME");
    ASSERT_TRUE (waitFor ([&] { return foregroundTitle (session) == title; }, 10000));

    // The user turns to another program.
    auto other = startWindowsProgram (session, "notepad.exe", {}, "en_US.UTF-8", {}, {});
    ASSERT_TRUE (waitFor ([&] { auto t = foregroundTitle (session); return ! t.empty() && t != title; }, 20000));

    auto second = startWindowsProgram (session, install.programDir.getChildFile ("Kvl330UpdateProgram.exe").getFullPathName().toStdString(), {},
                                       "en_US.UTF-8", install.programDir, install.folder.path.getChildFile ("second.out"));
    EXPECT_EQ (second->wait (30000), std::optional<int> (0));
    EXPECT_TRUE (session.mappedWindowsOf (second->getPid()).empty());

    EXPECT_TRUE (first->running());
    EXPECT_TRUE (waitFor ([&] { return foregroundTitle (session) == title; }, 10000))
        << "the running window did not come to the front: " << foregroundTitle (session);

    session.requestClose (w);
    EXPECT_EQ (first->wait (15000), std::optional<int> (0));
    other->kill (SIGKILL);
}

TEST_F (WineWindow, CloseRequestEndsTheProgramWithExitCodeZero)
{
    auto app = install.startUpdater (session);
    const Window w = session.waitForWindowOf (app->getPid(), 60000);
    ASSERT_NE (w, 0u) << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();

    session.requestClose (w);
    EXPECT_EQ (app->wait (15000), std::optional<int> (0));
}

// On Windows JUCE drops a close while a modal component blocks the window,
// and the open language list is one: the close must still run the close path
// and end the program, as it does with no list open. Wine's window-manager
// close arrives as SC_CLOSE, the path Alt+F4 and the taskbar take.
TEST_F (WineWindow, CloseRequestWithTheLanguageListOpenEndsTheProgram)
{
    for (const bool byKeyboard : { false, true })
    {
        const char* how = byKeyboard ? "list opened by Tab, Return" : "list opened by a click";
        auto app = install.startUpdater (session);
        const Window w = session.waitForWindowOf (app->getPid(), 60000);
        ASSERT_NE (w, 0u) << how << ", " << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
        ASSERT_TRUE (waitFor ([&] { return session.utf8Property (w, "_NET_WM_NAME") == "Updater Program"; }, 10000)) << how;
        // Typed keys reach the active window only.
        ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 10000)) << how;
        juce::Thread::sleep (500);

        // The list is windows of its own (the list and its drop shadow).
        const auto windowsBefore = session.mappedWindowsOf (app->getPid()).size();
        auto listOpen = [&] { return session.mappedWindowsOf (app->getPid()).size() > windowsBefore; };

        if (byKeyboard)
        {
            ASSERT_TRUE (session.typeKeys ({ "Tab", "Return" })) << how;
        }
        else
        {
            const auto box = session.clientArea (w).getTopLeft() + juce::Point<int> (200, 84);
            Process click ({ "/usr/bin/xdotool", "mousemove", std::to_string (box.x), std::to_string (box.y), "click", "1" },
                           { { "DISPLAY", session.name() } });
            ASSERT_EQ (click.wait (10000), std::optional<int> (0)) << how;
        }

        ASSERT_TRUE (waitFor (listOpen, limitMs (10000, 60000))) << how << ": no list, " << howItStands (*app);
        // Still open a moment later: the close below meets an open list.
        juce::Thread::sleep (500);
        ASSERT_TRUE (listOpen()) << how << ": the list closed by itself";

        session.requestClose (w);
        EXPECT_EQ (app->wait (limitMs (15000, 60000)), std::optional<int> (0))
            << how << ": the close request was dropped while the list was open, " << howItStands (*app);
        // One left running would take the next start for a second instance.
        app->kill (SIGKILL);
        waitForWineToSettle();
    }
}

// At 144 and 192 DPI (Windows' 150 % and 200 %) the window keeps its 406 x 154
// logical pixels, drawn at the display's resolution by JUCE itself, and its
// screen, brought back to 96 DPI, is the 1x screen of the gallery.
TEST_F (WineWindow, AtHighDpiTheWindowKeepsItsLogicalSizeAndItsLayout)
{
    const auto reference = referenceScreen (session, "en_idle");
    ASSERT_TRUE (reference.isValid());
    const auto referenceInk = inkBounds (reference);

    for (const int dpi : { 144, 192 })
    {
        const double scale = dpi / 96.0;
        const WinePrefix prefix (WindowsFonts::catalogue, dpi);
        auto app = install.startUpdater (session, "en_US.UTF-8", prefix);
        const Window w = session.waitForWindowOf (app->getPid(), 120000);
        ASSERT_NE (w, 0u) << dpi << " DPI: " << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
        juce::Thread::sleep (1500);

        const auto area = session.clientArea (w);
        EXPECT_NEAR (area.getWidth(), 406 * scale, 3.0) << dpi << " DPI";
        EXPECT_NEAR (area.getHeight(), 154 * scale, 3.0) << dpi << " DPI";

        const auto shot = session.screenshot (w);
        XSession::savePng (shot, windowsGallery().getChildFile ("window-idle-en-" + juce::String (dpi) + "dpi.png"));
        const auto atOne = shot.rescaled (406, 154, juce::Graphics::highResamplingQuality);
        EXPECT_LT (differingShare (atOne, reference), 0.05) << dpi << " DPI";

        const auto ink = inkBounds (atOne);
        EXPECT_NEAR (ink.getX(), referenceInk.getX(), 2) << dpi << " DPI";
        EXPECT_NEAR (ink.getY(), referenceInk.getY(), 2) << dpi << " DPI";
        EXPECT_NEAR (ink.getRight(), referenceInk.getRight(), 2) << dpi << " DPI";
        EXPECT_NEAR (ink.getBottom(), referenceInk.getBottom(), 2) << dpi << " DPI";

        session.requestClose (w);
        EXPECT_EQ (app->wait (15000), std::optional<int> (0)) << dpi << " DPI";
        waitForWineToSettle (prefix);
    }
}
