// The language selector look: the closed box's font, and the open list's
// entries with their navy highlight, tick, text position and fallback font.
#include "look_render.h"

#include "lang/TxtLoader.h"
#include "look/LangLookAndFeel.h"

using namespace looktest;

namespace
{
// Compared with a tolerance of 0, so the highlight must be exactly this opaque colour, with no
// blending.
constexpr juce::uint32 navy = 0xFF000040;

// As in the program: the text store exists and the look is the default one,
// through which every font finds its typeface.
struct TextStore
{
    // The look member is already constructed when this body runs, so its address can be handed out
    // as the default here.
    TextStore()
    {
        TxtLoader::getInstance();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    ~TextStore()
    {
        // JUCE does not own the default look. It is cleared here because the look member is
        // destroyed right after this body, which would leave later font lookups with a dead
        // default.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        TxtLoader::deleteInstance();
    }

    LangLookAndFeel look;
};

struct FontCase
{
    const char* name;
    int boxHeight;
    // The rows fit 0.85 of the box height with a ceiling of 15: a box of 10 gives 8.5, while 20
    // would give 17 and is held to 15.
    float fontHeight;
    int entryHeight;    // of the open list
};

void PrintTo (const FontCase& c, std::ostream* os)   { *os << c.name; }

// One row lies inside the 12 to 24 range of entry heights and keeps its 20; ten is raised to 12
// and forty lowered to 24.
const FontCase fontCases[] = {
    { "twenty", 20, 15.0f, 20 },
    { "ten", 10, 8.5f, 12 },
    { "forty", 40, 15.0f, 24 },
};

class ComboBoxFont : public ::testing::TestWithParam<FontCase> {};

TEST_P (ComboBoxFont, HeightIsAtMostFifteen)
{
    TextStore store;
    auto& look = store.look;
    juce::ComboBox box;
    box.setSize (366, GetParam().boxHeight);

    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), GetParam().fontHeight);
}

TEST_P (ComboBoxFont, OpenListEntriesAreAsHighAsTheBoxWithinTwelveToTwentyFour)
{
    TextStore store;
    auto& look = store.look;
    juce::ComboBox box;
    box.setSize (366, GetParam().boxHeight);
    juce::Label label;
    // The options are requested with this label, so it is laid out first, as a ComboBox does with
    // its own label.
    look.positionComboBoxText (box, label);

    const auto options = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getStandardItemHeight(), GetParam().entryHeight);
    EXPECT_EQ (options.getMinimumWidth(), 366);
}

INSTANTIATE_TEST_SUITE_P (Table, ComboBoxFont, ::testing::ValuesIn (fontCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (LangLook, ComboBoxFontIsTheSelectedLanguagesFont)
{
    TextStore store;
    auto& look = store.look;
    juce::ComboBox box;
    box.setSize (366, 20);

    // Item ids are the table index plus one, because JUCE reserves id 0 for "nothing selected".
    for (int language = 0; language < numLanguages; ++language)
        box.addItem (languageNameTable[language], language + 1);

    for (int language = 0; language < numLanguages; ++language)
    {
        box.setSelectedId (language + 1, juce::dontSendNotification);
        const auto font = look.getComboBoxFont (box);
        EXPECT_EQ (font.getTypefaceName(), windowsFontTable[language]);
        EXPECT_FALSE (font.isBold() || font.isItalic());
    }

    // Id 0 clears the selection, so there is no language from which to take a font.
    box.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (look.getComboBoxFont (box).getTypefaceName(), juce::String());
}

// The defaults describe a plain, active entry of 366 by 20, so each test sets just the properties
// it checks.
struct Entry
{
    juce::String text;
    int width = 366;
    int height = 20;
    bool highlighted = false;
    bool ticked = false;
    bool active = true;
    bool separator = false;
    bool subMenu = false;
    juce::String shortcut;
};

// Calls the look directly, without opening a menu. The two null pointers are the icon and the text
// colour, so the look has to choose the colour itself.
juce::Image drawEntry (LangLookAndFeel& look, const Entry& e)
{
    return render (e.width, e.height, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItem (g, { 0, 0, e.width, e.height }, e.separator, e.active, e.highlighted, e.ticked,
                                e.subMenu, e.text, e.shortcut, nullptr, nullptr);
    });
}

// Counts even the faintest antialiased pixel, so bounds found with it reach the outermost pixel
// touched. This relies on the image starting out fully transparent.
bool isInk (juce::Colour c)   { return c.getAlpha() > 0; }

TEST (LangLook, HighlightedEntryFillsOneToWidthMinusOne)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = languageNameTable[0];
    e.highlighted = true;
    const auto image = drawEntry (look, e);

    // One pixel stays clear on each side: 366 - 2 = 364 wide and 20 - 2 = 18 high. The corner
    // samples below rule out rounded or softened corners.
    EXPECT_EQ (boundsWhere (image, image.getBounds(), isInk), juce::Rectangle<int> (1, 1, 364, 18));
    for (auto [x, y] : { std::pair { 1, 1 }, { 364, 1 }, { 1, 18 }, { 364, 18 }, { 10, 10 }, { 300, 10 } })
        EXPECT_TRUE (pixelNear (image, x, y, navy, 0)) << x << ", " << y;

    // White text on the bar.
    const auto text = boundsWhere (image, image.getBounds(), isLight);
    ASSERT_FALSE (text.isEmpty());
    // 25 is five quarters of the entry height of 20, the same border that EntryLayout checks for
    // other heights.
    EXPECT_GE (text.getX(), 25);
}

TEST (LangLook, PlainEntryHasBlackTextOnNothing)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = languageNameTable[0];
    const auto image = drawEntry (look, e);

    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    const auto ink = boundsWhere (image, image.getBounds(), isInk);
    const auto dark = boundsWhere (image, image.getBounds(), isDark);
    ASSERT_FALSE (dark.isEmpty());
    // The leftmost painted column is also the leftmost dark one, so no bar, tick or paler mark
    // lies to the left of the text.
    EXPECT_EQ (ink.getX(), dark.getX());
}

struct BorderCase
{
    const char* name;
    int height;
    // Five quarters of the height: 12 * 5 / 4 = 15, 20 gives 25 and 24 gives 30.
    int leftBorder;
};

void PrintTo (const BorderCase& c, std::ostream* os)   { *os << c.name; }

const BorderCase borderCases[] = {
    { "twelve", 12, 15 },
    { "twenty", 20, 25 },
    { "twentyFour", 24, 30 },
};

class EntryLayout : public ::testing::TestWithParam<BorderCase> {};

TEST_P (EntryLayout, TextStartsAtFiveQuartersOfTheHeightAndTheTickSitsBefore)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = "Deutsch";
    e.height = GetParam().height;
    e.ticked = true;
    const auto image = drawEntry (look, e);
    const int border = GetParam().leftBorder;

    // Searches just the strip left of the text. The tick must keep two pixels clear at both ends;
    // at height 12 it has to fit in columns 2 to 12.
    const auto tick = boundsWhere (image, { 0, 0, border, e.height }, isInk);
    ASSERT_FALSE (tick.isEmpty());
    EXPECT_GE (tick.getX(), 2);
    EXPECT_LE (tick.getRight(), border - 2);

    // Starts two pixels before the border so that text beginning too early is found and fails the
    // check below, instead of being cropped away. The tick ends before this area, since its
    // exclusive right edge is at most border - 2.
    const auto text = boundsWhere (image, { border - 2, 0, e.width - border + 2, e.height }, isInk);
    ASSERT_FALSE (text.isEmpty());
    EXPECT_GE (text.getX(), border);
    EXPECT_LE (text.getX(), border + 2) << "'D' starts at the border";
}

INSTANTIATE_TEST_SUITE_P (Table, EntryLayout, ::testing::ValuesIn (borderCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (LangLook, EntryFontShrinksToTheEntryHeight)
{
    TextStore store;
    auto& look = store.look;
    Entry small, large;
    small.text = large.text = "English";
    small.height = 12;
    large.height = 24;

    const auto smallInk = boundsWhere (drawEntry (look, small), { 0, 0, 366, 12 }, isInk);
    const auto largeInk = boundsWhere (drawEntry (look, large), { 0, 0, 366, 24 }, isInk);

    // 9.23 against 17 pixels: the text is roughly half as wide.
    const float ratio = (float) smallInk.getWidth() / (float) largeInk.getWidth();
    // 12 / 1.3 is 9.23, but 24 / 1.3 would be 18.46, so the larger entry stays at 17. The expected
    // ratio is about 0.54; the tolerance absorbs glyph widths that do not scale exactly when
    // rendered to whole pixels.
    EXPECT_NEAR (ratio, (12.0f / 1.3f) / 17.0f, 0.12f);
}

TEST (LangLook, FallbackFontNameIsRestoredAfterEachEntry)
{
    TextStore store;
    auto& look = store.look;
    // The fallback name is global to the process, so the current one is kept and put back at the
    // end for the tests that follow. "Before" is a marker that shows whether drawing an entry left
    // its own choice behind.
    const auto before = juce::Font::getFallbackFontName();
    juce::Font::setFallbackFontName ("Before");

    // Two names from the table and one text that is no language name, so the name must survive
    // both a match and a failed lookup.
    for (const auto& text : { languageNameTable[11], languageNameTable[8], juce::String ("Not a language") })
    {
        Entry e;
        e.text = text;
        drawEntry (look, e);
        // EXPECT rather than ASSERT: a failure must not leave the function before the saved name
        // is restored.
        EXPECT_EQ (juce::Font::getFallbackFontName(), "Before") << text;
    }

    juce::Font::setFallbackFontName (before);
}

TEST (LangLook, SeparatorDrawsTwoLinesAndNoText)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = "English";
    e.separator = true;
    // Text and tick are both set to show that a separator ignores them; either would widen or
    // heighten the ink measured below.
    e.ticked = true;
    const auto image = drawEntry (look, e);

    const auto ink = boundsWhere (image, image.getBounds(), isInk);
    EXPECT_EQ (ink.getX(), 5);
    // Right and bottom edges are exclusive: the lines cover columns 5 to 360, five pixels in from
    // each side (366 - 5 = 361), and stay within rows 9 to 11.
    EXPECT_EQ (ink.getRight(), 361);
    EXPECT_GE (ink.getY(), 9);
    EXPECT_LE (ink.getBottom(), 12);
}

TEST (LangLook, InactiveEntryIsFaint)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = "English";
    e.active = false;
    const auto image = drawEntry (look, e);

    // Takes the highest alpha anywhere in the entry. It must be above 0, so that a missing text
    // does not pass, and at most 77 of 255, about 30 percent opacity.
    int strongest = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 366; ++x)
            strongest = juce::jmax (strongest, (int) image.getPixelAt (x, y).getAlpha());

    EXPECT_GT (strongest, 0);
    EXPECT_LE (strongest, 77);
}

TEST (LangLook, ShortcutAndSubMenuArrowSitAtTheRight)
{
    TextStore store;
    auto& look = store.look;
    Entry e;
    e.text = "X";
    e.shortcut = "Ctrl+Q";
    const auto withShortcut = drawEntry (look, e);
    // The search starts at column 100, well to the right of the "X" near the left border, so just
    // the shortcut is measured.
    const auto shortcut = boundsWhere (withShortcut, { 100, 0, 266, 20 }, isInk);
    ASSERT_FALSE (shortcut.isEmpty());
    EXPECT_LE (shortcut.getRight(), 366 - 8);
    EXPECT_GE (shortcut.getRight(), 366 - 12);

    // A fresh entry without a shortcut, so that the ink found at the right can only be the arrow.
    Entry s;
    s.text = "X";
    s.subMenu = true;
    const auto withArrow = drawEntry (look, s);
    const auto arrow = boundsWhere (withArrow, { 100, 0, 266, 20 }, isInk);
    ASSERT_FALSE (arrow.isEmpty());
    // The arrow may begin at column 353 at the earliest, and its centre must lie within a pixel of
    // half the height of 20.
    EXPECT_GE (arrow.getX(), 366 - 12 - 1);
    EXPECT_NEAR (arrow.getCentreY(), 10, 1);
}
}
