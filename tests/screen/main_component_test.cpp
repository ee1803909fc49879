// The main component in a real window: where the widgets sit, when the
// warning image is painted, and where the keyboard focus rests.
#include "screen/MainComponent.h"
#include "update/UpdateEngineTestAccess.h"
// After the program's headers: Xlib defines macros that clash with them.
#include "XSession.h"

#include <gtest/gtest.h>

namespace
{
// The component as the program shows it: content of a window whose client area is 406 x 154.
struct ShownComponent
{
    ShownComponent()
        : window ("test", juce::Colour (0xFFEAEAEA), 0, true)
    {
        // Built as the program's window builds it, so the client area ends up 406 x 154.
        component = new MainComponent();
        component->setSize (404, 126);
        window.setContentNonOwned (component, true);
        window.setResizable (false, false);
        window.centreWithSize (406, 154);
        window.setUsingNativeTitleBar (true);
        window.setVisible (true);
        pump (200);
    }

    ~ShownComponent()
    {
        window.clearContentComponent();
        delete component;
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    void showStatus (int status)
    {
        UpdateEngineTestAccess::setStatus (component->getEngine(), status);
        component->refreshScreen();
        pump (50);
        component->resized();
    }

    juce::Image render() { return component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f); }

    juce::DocumentWindow window;
    MainComponent* component = nullptr;
};

bool isWarningYellow (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 90; }
}

TEST (MainComponentLayout, WidgetsSitWhereTheScreenPutsThem)
{
    ShownComponent shown;
    auto& c = *shown.component;
    ASSERT_EQ (c.getWidth(), 406);
    ASSERT_EQ (c.getHeight(), 154);

    shown.showStatus (statusIdle);
    EXPECT_EQ (c.getLanguageBox()->getBounds(), juce::Rectangle<int> (20, 74, 366, 20));
    EXPECT_EQ (c.getProgressBar()->getBounds(), juce::Rectangle<int> (20, 74, 366, 20));
    ASSERT_TRUE (c.getAdvanceButton()->isVisible());
    EXPECT_EQ (c.getAdvanceButton()->getBounds(), juce::Rectangle<int> (286, 114, 100, 20));
    EXPECT_EQ (c.getExitButton()->getBounds(), juce::Rectangle<int> (176, 114, 100, 20));

    // With only the exit button left it moves into the right-hand place.
    shown.showStatus (errNoReply);
    EXPECT_FALSE (c.getAdvanceButton()->isVisible());
    EXPECT_TRUE (c.getExitButton()->isVisible());
    EXPECT_EQ (c.getExitButton()->getBounds(), juce::Rectangle<int> (286, 114, 100, 20));
}

TEST (MainComponentPaint, WarningImageOnEveryErrorScreenOnly)
{
    ShownComponent shown;
    const int statuses[] = { statusIdle, statusReady, statusBegin, statusBlockData, statusDone,
                             errNoUpdateFile, errFileCrc, errDeviceInfo, errNotConnected, errNoReply,
                             errCancelled, errProtocol };

    for (int status : statuses)
    {
        shown.showStatus (status);
        const auto image = shown.render();
        // Inside the triangle, left of the exclamation mark, in the stretched 64 x 64 image at (20, 15).
        const bool yellow = isWarningYellow (image.getPixelAt (40, 65));
        EXPECT_EQ (yellow, isError (status)) << std::hex << status;
        // Nothing is drawn left of or above the image's rectangle.
        EXPECT_EQ (image.getPixelAt (10, 8), juce::Colour (0xFFEAEAEA)) << std::hex << status;
    }
}

TEST (MainComponentFocus, FocusRestsOnAButtonTheScreenOffers)
{
    // Keyboard focus follows the X input focus, which other test programs on a
    // shared display would take away.
    ASSERT_TRUE (kvltest::useOwnDisplay().ok());

    ShownComponent shown;
    auto& c = *shown.component;
    shown.window.toFront (true);
    shown.pump (200);

    // Idle, nothing focused: the advance button takes it.
    shown.showStatus (statusIdle);
    c.unfocusAllComponents();
    c.repaint();
    shown.pump (200);
    EXPECT_TRUE (c.getAdvanceButton()->hasKeyboardFocus (true));

    // A language box the user focused keeps it.
    c.getLanguageBox()->grabKeyboardFocus();
    c.repaint();
    shown.pump (200);
    EXPECT_TRUE (c.getLanguageBox()->hasKeyboardFocus (true));

    // Ready: the exit button keeps a focus it has.
    shown.showStatus (statusReady);
    c.getExitButton()->grabKeyboardFocus();
    c.repaint();
    shown.pump (200);
    EXPECT_TRUE (c.getExitButton()->hasKeyboardFocus (true));

    // Done and error screens: the exit button takes it.
    for (int status : { (int) statusDone, (int) errProtocol })
    {
        shown.showStatus (statusIdle);
        c.getAdvanceButton()->grabKeyboardFocus();
        shown.showStatus (status);
        c.repaint();
        shown.pump (200);
        EXPECT_TRUE (c.getExitButton()->hasKeyboardFocus (true)) << std::hex << status;
    }
}
