// The progress bar look: dark background, the grey gradient bar inset by two
// pixels and as wide as the progress, and the white percentage.
#include "look_render.h"

#include "look/ProgressLookAndFeel.h"

using namespace looktest;

namespace
{
constexpr juce::uint32 background = 0xFF080808;

struct Bar
{
    Bar()
    {
        bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (background));
        // 0x3D lies below the range isBar accepts, so a bar filled flat with this colour would not
        // be taken for the gradient.
        bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF3D3D3D));
        bar.setLookAndFeel (&look);
        bar.setSize (366, 20);
    }

    // JUCE expects no component to refer to a look when that look is destroyed, so the bar lets go
    // of it first.
    ~Bar()   { bar.setLookAndFeel (nullptr); }

    juce::Image draw (double value, const juce::String& text)
    {
        // The value is passed straight to the look, so tests can try 1.7 or -0.3 without going
        // through the component's progress.
        return render (366, 20, [&] (juce::Graphics& g) { look.drawProgressBar (g, bar, 366, 20, value, text); });
    }

    ProgressLookAndFeel look;
    // Must be declared before bar, which keeps a reference to it and reads it on construction.
    double progress = 0.0;
    juce::ProgressBar bar { progress };
};

// The background (0x08) and pure white text fall outside the range. Antialiased edges of white
// text can fall inside it, so the bar's area is measured in images drawn without text.
bool isBar (juce::Colour c)
{
    // Between the gradient's darkest (0x64) and lightest (0xA7) grey.
    return c.getAlpha() == 255 && c.getRed() >= 0x60 && c.getRed() <= 0xA8 && c.getRed() == c.getBlue();
}

struct BarCase
{
    const char* name;
    double progress;
    // 2 plus the progress times the inner width of 366 - 4 = 362: 0.5 gives 2 + 181 = 183 and 1.0
    // gives 364. Values beyond 0 to 1 give the same result as the nearer limit.
    int expectedRight;   // first column after the bar; 2 when there is none
};

void PrintTo (const BarCase& c, std::ostream* os)   { *os << c.name; }

const BarCase barCases[] = {
    { "zero", 0.0, 2 },
    { "half", 0.5, 183 },
    { "full", 1.0, 364 },
    { "beyondFull", 1.7, 364 },
    { "negative", -0.3, 2 },
};

class ProgressBarWidth : public ::testing::TestWithParam<BarCase> {};

TEST_P (ProgressBarWidth, GradientBarSpansTheProgressOfTheInnerWidth)
{
    const auto& c = GetParam();
    Bar b;
    const auto image = b.draw (c.progress, {});

    const auto barArea = boundsWhere (image, image.getBounds(), isBar);

    // With no bar, boundsWhere returns an empty rectangle whose position means nothing, so
    // emptiness is checked instead of exact bounds.
    if (c.expectedRight == 2)
    {
        EXPECT_TRUE (barArea.isEmpty()) << barArea.toString();
    }
    else
    {
        EXPECT_EQ (barArea, juce::Rectangle<int>::leftTopRightBottom (2, 2, c.expectedRight, 18));
    }

    // Everything outside the bar is the background.
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 366; ++x)
        {
            // An empty rectangle contains no point, so for the rows without a bar this checks the
            // whole image.
            if (! barArea.contains (x, y))
            {
                ASSERT_TRUE (pixelNear (image, x, y, background, 0));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ProgressBarWidth, ::testing::ValuesIn (barCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ProgressLook, GradientRunsFromLightGreyOverDarkGreyToItsEnd)
{
    Bar b;
    const auto image = b.draw (1.0, {});

    // The gradient: 0xA7 at y 2, 0x64 half way to y 16, 0x6C from y 16 down.
    EXPECT_TRUE (pixelNear (image, 100, 2, 0xFFA4A4A4, 4));
    // Half way from y 2 to y 16 is (2 + 16) / 2 = 9, the darkest point.
    EXPECT_TRUE (pixelNear (image, 100, 9, 0xFF646464, 4));
    EXPECT_TRUE (pixelNear (image, 100, 16, 0xFF6C6C6C, 2));
    // Beyond the gradient's end the colour is constant, so no tolerance is needed here.
    EXPECT_TRUE (pixelNear (image, 100, 17, 0xFF6C6C6C, 0));
    EXPECT_GT (image.getPixelAt (100, 3).getRed(), image.getPixelAt (100, 6).getRed());
}

TEST (ProgressLook, TextIsWhiteAndCentred)
{
    Bar b;
    const auto withText = b.draw (0.0, "0%");
    const auto text = boundsWhere (withText, withText.getBounds(), isLight);

    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getCentreX(), 183, 2);
    EXPECT_NEAR (text.getCentreY(), 10, 3);
    EXPECT_GE (text.getHeight(), 9) << "about 16 pixels high font";
    // Column 2 is where a bar would begin; at zero progress it must still be background.
    EXPECT_TRUE (pixelNear (withText, 2, 10, background, 0));

    const auto withoutText = b.draw (0.0, {});
    EXPECT_TRUE (boundsWhere (withoutText, withoutText.getBounds(), isLight).isEmpty());

    const auto belowZero = b.draw (-1.0, "n/a");
    EXPECT_FALSE (boundsWhere (belowZero, belowZero.getBounds(), isLight).isEmpty())
        << "the text is drawn even when there is no bar";
}

// The framework's bar paints through the look with its own percentage text.
TEST (ProgressLook, ProgressBarComponentShowsItsPercentage)
{
    Bar b;
    // Set before atHalf is built, because a ProgressBar takes its starting value from the variable
    // on construction. Changing it later would reach the display only through the bar's timer,
    // which does not run before the snapshot.
    b.progress = 0.5;
    juce::ProgressBar atHalf (b.progress);
    atHalf.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (background));
    atHalf.setLookAndFeel (&b.look);
    atHalf.setSize (366, 20);

    const auto image = atHalf.createComponentSnapshot (atHalf.getLocalBounds());
    // Done before the checks, so that an early return from the ASSERT below still leaves the look
    // without users.
    atHalf.setLookAndFeel (nullptr);

    // Columns 182 and 183 are the two sides of the bar's edge at half progress. Row 17 is the
    // bar's last row, below the text, so no glyph covers the samples.
    EXPECT_TRUE (isBar (image.getPixelAt (182, 17)));
    EXPECT_TRUE (pixelNear (image, 183, 17, background, 0));
    EXPECT_TRUE (pixelNear (image, 183, 1, background, 0));

    const auto text = boundsWhere (image, image.getBounds(), isLight);
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getCentreX(), 183, 2);
    EXPECT_GT (text.getWidth(), 16) << "three characters: 50%";
}
}
