// The Windows program on a stock Windows set up in a Western language, which
// has the base fonts but not SimHei or Batang (they come only with the Chinese
// and Korean supplemental fonts): its font mapper gives those names a Latin
// face, and JUCE's GDI typeface leaves out every glyph the face lacks. In a
// prefix that models such a Windows, an English start and each language
// chosen by keyboard must draw every glyph: the open language list looks as it
// does in the prefix with every catalogue font, and each language's idle
// screen as the Windows screen tests drew it there.
#include "WineFixture.h"
#include "lang/Catalogue.h"

#include <gtest/gtest.h>
#include <cstdio>

using namespace kvltest;

namespace
{
// The names of the Windows screen tests' idle screens, by language index.
const char* const galleryCodes[numLanguages] = { "en", "fr", "de", "es", "it", "nl",
                                                 "ru", "pt", "zh-Hans", "zh-Hant", "ko", "ja" };

const juce::Colour boxFocusOutline { 0xFFBBBBFF };
constexpr int entryHeight = 20;

// Where a screen shows text in the language's font: the heading and body, the
// language box's label (inside its focus outline) and the Cancel button, which
// has the focus neither here nor in the screen tests.
const juce::Rectangle<int> textRegions[] = { { 0, 0, 406, 74 }, { 23, 77, 337, 14 }, { 176, 114, 100, 20 } };

bool sameRegions (const juce::Image& a, const juce::Image& b)
{
    for (auto& region : textRegions)
        if (! sameImage (a.getClippedImage (region), b.getClippedImage (region)))
            return false;
    return true;
}

/** Pixels of a list entry's text area that differ clearly from its most common colour. */
int inkOfEntry (const juce::Image& list, int entry)
{
    const int top = (list.getHeight() - numLanguages * entryHeight) / 2 + entry * entryHeight;
    const juce::Rectangle<int> area (entryHeight * 5 / 4, top + 2, list.getWidth() - entryHeight * 5 / 4 - 4, entryHeight - 4);

    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[list.getPixelAt (x, y).getARGB()];

    const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(),
                                                            [] (auto& a, auto& b) { return a.second < b.second; })->first);
    int ink = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = list.getPixelAt (x, y);
            ink += std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                       + std::abs (c.getBlue() - background.getBlue()) > 96;
        }
    return ink;
}

std::string entriesWithoutInk (const juce::Image& list)
{
    std::string blank;
    for (int entry = 0; entry < numLanguages; ++entry)
        if (inkOfEntry (list, entry) < 10)
            blank += (blank.empty() ? "" : ", ") + languageNameTable[entry].toStdString();
    return blank;
}

struct WineStockFonts : WineFixture
{
    std::vector<WinePrefix> prefixes() const override
    {
        return { WinePrefix (WindowsFonts::catalogue), WinePrefix (WindowsFonts::stock) };
    }

    void TearDown() override
    {
        closeWindow();
        WineFixture::TearDown();
    }

    /** The updater started in English, with the language box focused as a user does it: Tab from OK. */
    void openWindow (WindowsFonts fonts)
    {
        app = install.startUpdater (session, "en_US.UTF-8", fonts);
        window = session.waitForWindowOf (app->getPid(), 60000);
        ASSERT_NE (window, 0u) << howItStands (*app) << ": " << install.updaterLog.loadFileAsString();
        ASSERT_TRUE (waitFor ([&] { return session.activeWindow() == window; }, 10000));
        juce::Thread::sleep (500);
        ASSERT_TRUE (session.typeKeys ({ "Tab" }));
        ASSERT_TRUE (waitFor ([&] { return session.screenshot (window).getPixelAt (21, 75) == boxFocusOutline; }, 5000))
            << "the language box did not take the focus";
    }

    void closeWindow()
    {
        if (app == nullptr)
            return;
        session.requestClose (window);
        EXPECT_EQ (app->wait (15000), std::optional<int> (0));
        app.reset();
    }

    /** The open list: the process's largest window beside the main one (JUCE's drop shadows are windows too). */
    Window listWindow() const
    {
        Window list = 0;
        int largest = 0;
        for (auto w : session.mappedWindowsOf (app->getPid()))
        {
            const auto area = session.clientArea (w);
            if (w != window && area.getWidth() * area.getHeight() > largest)
            {
                largest = area.getWidth() * area.getHeight();
                list = w;
            }
        }
        return list;
    }

    /** Opens the list with Return and answers its picture once it satisfies drawn, then closes it with Escape. */
    juce::Image openedList (std::function<bool (const juce::Image&)> drawn)
    {
        juce::Image list;
        EXPECT_TRUE (session.typeKeys ({ "Return" }));
        // The shadows may be mapped before the list itself.
        auto listShown = [&] { const auto w = listWindow(); return w != 0 && session.clientArea (w).getHeight() >= numLanguages * entryHeight; };
        // Under Wine about one Return in ten, pressed soon after the window
        // opened, opens nothing (seen with JUCE's own timer and focus code
        // too); this test is about the list's glyphs, so it presses once more.
        if (! waitFor (listShown, 8000) && listWindow() == 0)
        {
            std::printf ("the list did not open on the first Return: pressing it again\n");
            EXPECT_TRUE (session.typeKeys ({ "Return" }));
        }
        EXPECT_TRUE (waitFor (listShown, 10000)) << "the list did not open";

        if (listShown())
            waitFor ([&] { list = session.screenshot (listWindow()); return drawn (list); }, 10000, 100);

        EXPECT_TRUE (session.typeKeys ({ "Escape" }));
        EXPECT_TRUE (waitFor ([&] { return listWindow() == 0; }, 10000)) << "the list did not close";
        return list;
    }

    std::unique_ptr<Process> app;
    Window window = 0;
};
}

TEST_F (WineStockFonts, EveryLanguageDrawsAllItsGlyphsFromAnEnglishStart)
{
    // The list where the catalogue's fonts are all there: every entry inked,
    // the same picture twice in a row.
    ASSERT_NO_FATAL_FAILURE (openWindow (WindowsFonts::catalogue));
    juce::Image previous;
    const auto reference = openedList ([&] (const juce::Image& list)
    {
        const bool settled = entriesWithoutInk (list).empty() && previous.isValid() && sameImage (list, previous);
        previous = list.createCopy();
        return settled;
    });
    ASSERT_TRUE (reference.isValid());
    XSession::savePng (reference, windowsGallery().getChildFile ("window-language-list.png"));
    ASSERT_EQ (entriesWithoutInk (reference), "") << "the list is not drawn even with the catalogue's fonts";
    closeWindow();

    ASSERT_NO_FATAL_FAILURE (openWindow (WindowsFonts::stock));
    const auto list = openedList ([&] (const juce::Image& shot) { return sameImage (shot, reference); });
    ASSERT_TRUE (list.isValid());
    XSession::savePng (list, windowsGallery().getChildFile ("window-stock-fonts-language-list.png"));
    EXPECT_EQ (entriesWithoutInk (list), "") << "blank entries in the list";
    EXPECT_TRUE (sameImage (list, reference)) << "the list differs from the one drawn with the catalogue's fonts";

    // Each language in turn, with the arrow key on the focused box.
    for (int language = 0; language < numLanguages; ++language)
    {
        const juce::String name (galleryCodes[language]);
        const auto idle = referenceScreen (session, name + "_idle");
        ASSERT_TRUE (idle.isValid()) << "no reference screen " << name;

        if (language > 0)
            ASSERT_TRUE (session.typeKeys ({ "Down" }));

        juce::Image shot;
        EXPECT_TRUE (waitFor ([&] { shot = session.screenshot (window); return sameRegions (shot, idle); }, 10000, 100))
            << name << ": the screen differs from the one drawn with the catalogue's fonts";
        XSession::savePng (shot, windowsGallery().getChildFile ("window-stock-fonts-" + name + "_idle.png"));
    }
}
