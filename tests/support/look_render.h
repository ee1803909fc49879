// Helpers of the look and screen tests: render into an image and read pixels back.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
#include <cstdlib>
#include <functional>

namespace looktest
{
inline juce::Image blankImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    auto image = blankImage (w, h);
    juce::Graphics g (image);
    draw (g);
    return image;
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** True when every channel lies within tolerance of the expected colour (anti-aliased
    coverage of a fully covered pixel can stop a step or two short of 255). */
inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::uint32 expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);
    const juce::Colour want (expected);
    const bool near = std::abs (actual.getAlpha() - want.getAlpha()) <= tolerance
                   && std::abs (actual.getRed() - want.getRed()) <= tolerance
                   && std::abs (actual.getGreen() - want.getGreen()) <= tolerance
                   && std::abs (actual.getBlue() - want.getBlue()) <= tolerance;

    if (near)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x"
                                         << actual.toDisplayString (true) << ", expected 0x"
                                         << want.toDisplayString (true);
}

/** Bounding box of the pixels inside area for which the predicate holds (empty when none). */
inline juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area,
                                         const std::function<bool (juce::Colour)>& predicate)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }

    if (left == INT_MAX)
        return {};

    return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
}

inline bool isDark (juce::Colour c)    { return c.getAlpha() > 128 && c.getBrightness() < 0.5f; }
inline bool isLight (juce::Colour c)   { return c.getAlpha() > 128 && c.getBrightness() > 0.75f; }

inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}
