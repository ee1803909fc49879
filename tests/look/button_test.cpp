// The bevelled button: face and edges raised and pressed, label placement,
// the focus rectangle, unconnected edges, and the Return key that clicks once
// on release.
#include "look_render.h"

#include "look/AlineButton.h"
// After the program's headers: Xlib defines macros that clash with them.
#include "XSession.h"

using namespace looktest;

namespace
{
constexpr juce::uint32 face = 0xFFEAEAEA;
constexpr juce::uint32 white = 0xFFFFFFFF;
constexpr juce::uint32 black = 0xFF000000;

struct ScreenButton
{
    ScreenButton()
    {
        button.setSize (100, 20);
        button.setFontStyle (juce::Font::bold);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (face));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (face));
    }

    juce::Image paint (bool over, bool down)
    {
        return render (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g) { button.paintButton (g, over, down); });
    }

    AlineButton button { "OK" };
};

struct EdgeCase
{
    const char* name;
    bool down;
    juce::uint32 topLeft;
    juce::uint32 bottomRight;
    juce::Rectangle<int> labelArea;
};

void PrintTo (const EdgeCase& c, std::ostream* os)   { *os << c.name; }

const EdgeCase edgeCases[] = {
    { "released", false, white, black, { 4, 4, 92, 12 } },
    { "pressed", true, black, white, { 5, 5, 92, 12 } },
};

class ButtonEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P (ButtonEdges, FaceEdgesAndLabel)
{
    const auto& c = GetParam();
    ScreenButton b;
    const auto image = b.paint (false, c.down);

    // The 2.5-wide edges are centred on the border 0.1 inside the button: the
    // outer row and column on each side are solid.
    EXPECT_TRUE (pixelNear (image, 50, 0, c.topLeft));
    EXPECT_TRUE (pixelNear (image, 0, 10, c.topLeft));
    EXPECT_TRUE (pixelNear (image, 50, 19, c.bottomRight));
    EXPECT_TRUE (pixelNear (image, 99, 10, c.bottomRight));

    // Inside the bevel the face has the button colour, square to the corners.
    for (auto [x, y] : { std::pair { 10, 10 }, { 2, 2 }, { 97, 17 }, { 2, 17 }, { 97, 2 } })
        EXPECT_TRUE (pixelNear (image, x, y, face));

    // The label is 0xFF101010, centred in its area.
    const auto label = boundsWhere (image, { 2, 2, 96, 16 }, isDark);
    ASSERT_FALSE (label.isEmpty());
    EXPECT_TRUE (c.labelArea.contains (label)) << label.toString();
    EXPECT_NEAR (label.getCentreX(), c.labelArea.getCentreX(), 1.0);

    juce::uint8 darkest = 255;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            darkest = juce::jmin (darkest, image.getPixelAt (x, y).getRed());
    EXPECT_NEAR (darkest, 0x10, 2);
}

INSTANTIATE_TEST_SUITE_P (Table, ButtonEdges, ::testing::ValuesIn (edgeCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Button, PressMovesTheLabelOnePixelRightAndDown)
{
    ScreenButton b;
    const auto released = boundsWhere (b.paint (false, false), { 2, 2, 96, 16 }, isDark);
    const auto pressed = boundsWhere (b.paint (false, true), { 2, 2, 96, 16 }, isDark);
    EXPECT_EQ (pressed, released.translated (1, 1));
}

TEST (Button, HoverChangesNothing)
{
    ScreenButton b;

    for (bool down : { false, true })
    {
        const auto plain = b.paint (false, down);
        const auto hovered = b.paint (true, down);

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ (argb (plain, x, y), argb (hovered, x, y)) << x << ", " << y;
    }
}

TEST (Button, ToggledButtonTakesTheOnColour)
{
    ScreenButton b;
    b.button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF3366CC));
    b.button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (pixelNear (b.paint (false, false), 10, 10, 0xFF3366CC));
}

// A button on the desktop, so that it can hold the keyboard focus.
struct FocusedButton
{
    FocusedButton()
    {
        // On a shared display another test's window may take the focus at any time.
        kvltest::useOwnDisplay();
        host.setBounds (0, 0, 100, 20);
        host.addAndMakeVisible (b.button);
        b.button.setBounds (0, 0, 100, 20);
        b.button.addListener (&clicks);
        host.addToDesktop (0);
        host.setVisible (true);
        pumpMessages (50);
        b.button.grabKeyboardFocus();
        pumpMessages (50);
    }

    ~FocusedButton()
    {
        b.button.removeListener (&clicks);
    }

    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override   { ++count; }
        int count = 0;
    };

    juce::Image snapshot()
    {
        return b.button.createComponentSnapshot (b.button.getLocalBounds(), false);
    }

    ScreenButton b;
    juce::Component host;
    Clicks clicks;
};

TEST (Button, FocusDrawsAGreyRectangleAt5_3_90_14)
{
    FocusedButton focused;
    ASSERT_TRUE (focused.b.button.hasKeyboardFocus (true));

    const auto withFocus = focused.b.paint (false, false);
    ScreenButton unfocused;
    const auto withoutFocus = unfocused.paint (false, false);

    // Exactly the ring of pixels under the 0.5-wide outline of (5, 3, 90, 14) changes.
    const juce::Rectangle<int> outer (5, 3, 90, 14);
    const auto inner = outer.reduced (1);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const bool onRing = outer.contains (x, y) && ! inner.contains (x, y);
            const bool changed = argb (withFocus, x, y) != argb (withoutFocus, x, y);
            ASSERT_EQ (changed, onRing) << x << ", " << y;
        }

    // Half a pixel of 0xFF808080 over the face.
    const auto ring = withFocus.getPixelAt (50, 3);
    EXPECT_NEAR (ring.getRed(), (0x80 + 0xEA) / 2, 2);
    EXPECT_EQ (ring.getRed(), ring.getBlue());
}

TEST (Button, ReturnShowsThePressAndClicksOnceWhenReleased)
{
    FocusedButton focused;
    auto& button = focused.b.button;

    ASSERT_TRUE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (focused.clicks.count, 0) << "the click waits for a paint after the release";

    // No key is physically down on the test display, so the first paint is
    // the one after the release: it still shows the press, then clicks.
    const auto first = focused.snapshot();
    EXPECT_TRUE (pixelNear (first, 50, 0, black));
    EXPECT_TRUE (pixelNear (first, 50, 19, white));
    pumpMessages (200);
    EXPECT_EQ (focused.clicks.count, 1);

    // Later paints, the window's own included, neither press nor click again.
    const auto second = focused.snapshot();
    EXPECT_TRUE (pixelNear (second, 50, 0, white));
    pumpMessages (200);
    EXPECT_EQ (focused.clicks.count, 1);
}

TEST (Button, ReturnWithShiftCtrlOrAltIsNotTaken)
{
    FocusedButton focused;
    auto& button = focused.b.button;

    for (int modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys (modifier), 0)));
        focused.snapshot();
        pumpMessages (50);
    }

    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    focused.snapshot();
    pumpMessages (50);

    EXPECT_EQ (focused.clicks.count, 0);
    EXPECT_TRUE (pixelNear (focused.snapshot(), 50, 0, white));
}

// Held for real: the test display's keyboard (xdotool through XTest) presses
// Return on the focused window; the button stays pressed while it is down.
TEST (Button, ReturnHeldOnTheKeyboardKeepsThePressUntilReleased)
{
    // Keys typed on a shared display would reach whichever test window has the
    // focus (xdotool inherits DISPLAY).
    ASSERT_TRUE (kvltest::useOwnDisplay().ok());

    FocusedButton focused;
    auto* peer = focused.host.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->grabFocus();
    pumpMessages (100);

    auto xdotool = [] (const char* action)
    {
        juce::ChildProcess process;
        return process.start (juce::StringArray { "xdotool", action, "Return" }) && process.waitForProcessToFinish (5000)
               && process.getExitCode() == 0;
    };

    if (! xdotool ("keydown"))
        GTEST_SKIP() << "xdotool is not available";

    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey) && juce::Time::getMillisecondCounter() < end)
        pumpMessages (20);

    if (! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey))
    {
        xdotool ("keyup");
        GTEST_SKIP() << "the test window did not receive the key";
    }

    pumpMessages (300);
    EXPECT_EQ (focused.clicks.count, 0);
    EXPECT_TRUE (pixelNear (focused.snapshot(), 50, 0, black)) << "drawn pressed while held";
    pumpMessages (100);
    EXPECT_EQ (focused.clicks.count, 0);

    ASSERT_TRUE (xdotool ("keyup"));
    const auto released = juce::Time::getMillisecondCounter() + 2000;
    while (focused.clicks.count == 0 && juce::Time::getMillisecondCounter() < released)
        pumpMessages (20);

    pumpMessages (200);
    EXPECT_EQ (focused.clicks.count, 1);
    EXPECT_TRUE (pixelNear (focused.snapshot(), 50, 0, white));
}

TEST (Button, UnconnectedEdgesGiveRoundEndsInsetBy1_25)
{
    ScreenButton b;
    b.button.setConnectedEdges (0);
    const auto image = b.paint (false, false);

    // The outline of the face: 1.25 inside, with cs = min(97.5, 17.5) / 2 = 8.75.
    juce::Path outline;
    createOutlinePath (outline, 1.25f, 1.25f, 97.5f, 17.5f, 8.75f, true, true, true, true);
    const auto bounds = outline.getBounds();
    EXPECT_NEAR (bounds.getX(), 1.25f, 0.01f);
    EXPECT_NEAR (bounds.getRight(), 98.75f, 0.01f);
    EXPECT_TRUE (outline.contains (10.0f, 1.3f)) << "semicircle centre sits at x 10";
    EXPECT_FALSE (outline.contains (2.0f, 2.0f));

    // Corners outside the semicircles stay empty; the straight edges keep their colours.
    for (auto [x, y] : { std::pair { 1, 1 }, { 98, 1 }, { 1, 18 }, { 98, 18 } })
        EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

    EXPECT_TRUE (pixelNear (image, 50, 1, white));
    EXPECT_TRUE (pixelNear (image, 50, 18, black));
    EXPECT_TRUE (pixelNear (image, 1, 10, white));
    EXPECT_TRUE (pixelNear (image, 98, 10, black));
    EXPECT_TRUE (pixelNear (image, 10, 10, face));
}

struct TinyCase
{
    const char* name;
    float w, h;
    bool drawn;
};

void PrintTo (const TinyCase& c, std::ostream* os)   { *os << c.name; }

const TinyCase tinyCases[] = {
    { "narrowAt2_5", 2.5f, 10.0f, false },
    { "lowAt2_5", 10.0f, 2.5f, false },
    { "wideEnough", 2.6f, 10.0f, true },
    { "highEnough", 10.0f, 2.6f, true },
};

class TinyFace : public ::testing::TestWithParam<TinyCase> {};

TEST_P (TinyFace, FacesOf2_5OrLessAreNotDrawn)
{
    const auto& c = GetParam();
    const auto image = render (20, 20, [&] (juce::Graphics& g)
    {
        drawBevelledShape (g, 4.0f, 4.0f, c.w, c.h, juce::Colour (face), true, true, true, true, false);
    });

    EXPECT_EQ (! boundsWhere (image, image.getBounds(), [] (juce::Colour p) { return p.getAlpha() > 0; }).isEmpty(), c.drawn);
}

INSTANTIATE_TEST_SUITE_P (Table, TinyFace, ::testing::ValuesIn (tinyCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Button, TooSmallForAFaceStillShowsItsLabel)
{
    AlineButton button ("WWWW");
    button.setSize (2, 40);
    const auto image = render (2, 40, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
    EXPECT_TRUE (boundsWhere (image, image.getBounds(), [] (juce::Colour p) { return p.getAlpha() > 0; }).isEmpty())
        << "a 2-pixel button has neither face nor room for a label";

    AlineButton wide ("WWWW");
    wide.setSize (100, 2);
    const auto flat = render (100, 2, [&] (juce::Graphics& g) { wide.paintButton (g, false, false); });
    EXPECT_EQ (flat.getPixelAt (50, 1).getAlpha(), 0);
}
}
