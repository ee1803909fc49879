// The Windows program in a real window under Wine: its size, stacking and
// title in the start language, the single instance and the close request.
#include "WineSession.h"
#include "lang/Catalogue.h"

#include <gtest/gtest.h>

using namespace kvltest;

namespace
{
struct WineWindow : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (session.ok());
        ASSERT_FALSE (wineEnvironment().empty()) << "no Wine prefix";
    }

    void TearDown() override
    {
        waitForWineToSettle();
    }

    XSession session;
    WindowsInstallation install;
};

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
        const Window w = session.waitForWindowOf (app->getPid(), 30000);
        ASSERT_NE (w, 0u) << c.lang << ": " << install.updaterLog.loadFileAsString();

        EXPECT_TRUE (waitFor ([&] { return session.utf8Property (w, "_NET_WM_NAME") == expectedTitle; }, 5000))
            << c.lang << ": " << session.utf8Property (w, "_NET_WM_NAME");
        EXPECT_EQ (session.clientArea (w).getWidth(), 406) << c.lang;
        EXPECT_EQ (session.clientArea (w).getHeight(), 154) << c.lang;
        EXPECT_TRUE (waitFor ([&] { return session.hasState (w, "_NET_WM_STATE_ABOVE"); }, 3000)) << c.lang;

        session.requestClose (w);
        EXPECT_EQ (app->wait (15000), std::optional<int> (0)) << c.lang;
    }
}

TEST_F (WineWindow, SecondStartEndsAndTheFirstWindowComesToTheFront)
{
    auto first = install.startUpdater (session);
    const Window w = session.waitForWindowOf (first->getPid(), 30000);
    ASSERT_NE (w, 0u) << install.updaterLog.loadFileAsString();

    // The user minimises it; the second start must bring it back with the focus.
    ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 10000));
    XIconifyWindow (session.dpy(), w, DefaultScreen (session.dpy()));
    XFlush (session.dpy());
    ASSERT_TRUE (waitFor ([&] { return session.mappedWindowsOf (first->getPid()).empty(); }, 5000));
    ASSERT_NE (session.activeWindow(), w);

    WindowsInstallation elsewhere;
    auto second = startWindowsProgram (session, install.programDir.getChildFile ("Kvl330UpdateProgram.exe"), {},
                                       "en_US.UTF-8", install.programDir, elsewhere.folder.path.getChildFile ("second.out"));
    EXPECT_EQ (second->wait (30000), std::optional<int> (0));
    EXPECT_TRUE (session.mappedWindowsOf (second->getPid()).empty());

    // The first window is shown and active again.
    EXPECT_TRUE (first->running());
    EXPECT_TRUE (waitFor ([&] { return session.activeWindow() == w; }, 10000))
        << "the running window did not come to the front";

    session.requestClose (w);
    EXPECT_EQ (first->wait (15000), std::optional<int> (0));
}
