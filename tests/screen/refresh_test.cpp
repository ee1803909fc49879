// What each status shows: the message read back from the laid-out glyphs, its
// place, the window title, which widgets are visible, their places and labels,
// in English and in Japanese; a language change; the refresh and the worker's
// writes of the version texts.
#include "screen_fixture.h"
#include "update/UpdateEngineTestAccess.h"

#include "platform/TabAdvance.h"

using namespace screentest;

namespace
{
// The two places are 110 pixels apart: a button width of 100 and a gap of 10. The right one ends
// at x 386, 20 pixels short of the window's 406.
const juce::Rectangle<int> rightPlace { 286, 114, 100, 20 };
const juce::Rectangle<int> leftPlace { 176, 114, 100, 20 };

// The catalogue text with the model name and versions put in, worked out
// without the formatter under test.
juce::String filled (TxtId id, const juce::String& version = "1.05")
{
    // The order matters. The version pattern has to go first, because replacing "%s" earlier would
    // put the model name where the major version belongs. "% s" needs its own step, since "%s"
    // does not match it.
    return Screen::text (id).replace ("%s.%02s", version).replace ("% s", "KVL-330").replace ("%s", "KVL-330");
}

// The id is passed without its prefix: "0E21" gives a blank line and then "Error ID:", a tab and
// "0x0E21".
juce::String errorLine (const char* id)   { return juce::String ("\n\nError ID:\t0x") + id; }

// Selects the expected left edge of the message: 105 for an error, where the warning image takes
// up the left side, and 20 for a heading.
enum class Place { heading, error, none };

// What one button should look like. The label and bounds count only while visible is true.
struct ButtonState
{
    bool visible;
    TxtId label;
    juce::Rectangle<int> bounds;
};

// One screen to check, with the inputs that produce it. The texts are functions because the table
// is built before a test has chosen its language; they are called only once the test's Screen
// exists.
struct ScreenCase
{
    const char* name;
    int status;
    int packageFlags;
    std::function<juce::String()> heading;
    std::function<juce::String()> body;        // empty when the screen has none
    Place place;
    bool languageBox;
    bool progressBar;
    ButtonState advance;
    ButtonState exit;
};

// The blank label and empty rectangle are placeholders that expectButton does not compare.
const ButtonState hidden { false, txtBlank, {} };

juce::String generalError (const char* id)
{
    return Screen::text (txtErrorOccurred) + "\n" + Screen::text (txtUpdateFailed) + errorLine (id);
}

std::vector<ScreenCase> screenCases()
{
    const ButtonState closeRight { true, txtClose, rightPlace };
    // The ready rows show how packageFlags selects the contents: 1 is the DSP program, 2 the DSP
    // data, 4 the DSP cymbal and 8 the main image. So 7 lists all three DSP lines, and 5 = 1 + 4
    // lists program and cymbal. Only the main image shows the description with both versions.
    std::vector<ScreenCase> cases = {
        { "idle", statusIdle, 0,
          [] { return Screen::text (txtLanguageTitle) + "\n\n"; }, [] { return Screen::text (txtSelectLanguage); },
          Place::heading, true, false, { true, txtOk, rightPlace }, { true, txtCancel, leftPlace } },
        { "readyMainImage", statusReady, 8,
          [] { return filled (txtUpdateDescription); },
          [] { return filled (txtCurrentVersion, "1.02") + "\n" + filled (txtUpdateVersion, "1.05"); },
          Place::heading, false, false, { true, txtStart, rightPlace }, { true, txtClose, leftPlace } },
        { "readyAllDspImages", statusReady, 7,
          [] { return juce::String ("Update Contents:\n\t+-- DSP PROGRAM UPDATE\n\t+-- DSP DATA UPDATE\n\t+-- DSP CYMBAL UPDATE"); },
          {}, Place::heading, false, false, { true, txtStart, rightPlace }, { true, txtClose, leftPlace } },
        { "readyDspDataOnly", statusReady, 2,
          [] { return juce::String ("Update Contents:\n\t+-- DSP DATA UPDATE"); },
          {}, Place::heading, false, false, { true, txtStart, rightPlace }, { true, txtClose, leftPlace } },
        { "readyDspProgramAndCymbal", statusReady, 5,
          [] { return juce::String ("Update Contents:\n\t+-- DSP PROGRAM UPDATE\n\t+-- DSP CYMBAL UPDATE"); },
          {}, Place::heading, false, false, { true, txtStart, rightPlace }, { true, txtClose, leftPlace } },
        { "done", statusDone, 8, [] { return filled (txtUpdateComplete); }, {},
          Place::heading, false, false, hidden, { true, txtOk, rightPlace } },
        { "notConnected", errNotConnected, 0, [] { return filled (txtNotConnected) + errorLine ("0E21"); }, {},
          Place::error, false, false, hidden, closeRight },
        { "deviceInfo", errDeviceInfo, 8, [] { return generalError ("0E11"); }, {},
          Place::error, false, false, hidden, closeRight },
        { "noReply", errNoReply, 8, [] { return generalError ("0E36"); }, {},
          Place::error, false, false, hidden, closeRight },
        { "cancelled", errCancelled, 8, [] { return generalError ("0E37"); }, {},
          Place::error, false, false, hidden, closeRight },
        { "protocol", errProtocol, 8, [] { return generalError ("0E41"); }, {},
          Place::error, false, false, hidden, closeRight },
    };

    // Every step of a block transfer must show the same screen, so this walks the status values
    // from first to last and relies on them being consecutive.
    for (int step = statusBlockStart; step <= statusBlockStatus; ++step)
        cases.push_back ({ "transfer", step, 8,
                           [] { return filled (txtUpdating) + "\n\n"; }, [] { return Screen::text (txtPleaseWait); },
                           Place::heading, false, true, hidden, hidden });

    static const char* const fileErrorIds[] = { "0E01", "0E02", "0E03", "0E04", "0E05" };
    for (int status = errNoUpdateFile; status <= errFileCrc; ++status)
    {
        // The first file error takes entry 0, "0E01", and each later status the next one. The
        // table needs one entry for every value up to errFileCrc. The lambda below copies only the
        // pointer, which stays valid because string literals live as long as the program.
        const char* id = fileErrorIds[status - errNoUpdateFile];
        cases.push_back ({ "fileError", status, 0,
                           [id] { return Screen::text (txtUpdateFileError) + errorLine (id); }, {},
                           Place::error, false, false, hidden, closeRight });
    }

    return cases;
}

// A screen paired with the language to show it in, so that each combination runs and fails as a
// test of its own.
struct LanguageCase
{
    int language;
    ScreenCase screen;
};

void PrintTo (const LanguageCase& c, std::ostream* os)   { *os << c.screen.name << " in language " << c.language; }

std::vector<LanguageCase> languageCases()
{
    std::vector<LanguageCase> all;
    // 0 is English and 11 Japanese, which use different fonts and scripts.
    for (int language : { 0, 11 })
        for (auto& c : screenCases())
            all.push_back ({ language, c });
    return all;
}

class ScreenStates : public ::testing::TestWithParam<LanguageCase> {};

// Compares a button with its expected state; the last argument says in a failure which of the two
// buttons was wrong.
void expectButton (AlineButton& button, const ButtonState& expected, const char* which)
{
    EXPECT_EQ (button.isVisible(), expected.visible) << which;

    if (expected.visible)
    {
        EXPECT_EQ (button.getButtonText(), Screen::text (expected.label)) << which;
        EXPECT_EQ (button.getBounds(), expected.bounds) << which;
    }
}

TEST_P (ScreenStates, ShowTheirMessageWidgetsAndButtons)
{
    const auto& c = GetParam().screen;
    // The Screen sets the language, so it must exist before the heading and body functions are
    // called below.
    Screen screen (GetParam().language);

    // Start from the idle screen, as the program does.
    screen.show (statusIdle);
    // The update's version comes first and the device's second, so "1.02" belongs in the current
    // version line.
    screen.show (c.status, c.packageFlags, "1.05", "1.02");

    const auto heading = c.heading();
    // Calling an empty std::function throws, so a screen without a body is tested for first and
    // counts as an empty string.
    const auto body = c.body ? c.body() : juce::String();
    // This has to stop the test on a mismatch: the checks below use text positions as glyph
    // indices, which holds only if the laid-out message is exactly the expected one.
    ASSERT_EQ (screen.message(), heading + body);

    EXPECT_EQ (screen.window.getName(), Screen::text (txtProgramTitle));

    // The message starts at the top left of its region, every glyph 13 pixels high.
    const float left = c.place == Place::error ? 105.0f : 20.0f;
    EXPECT_FLOAT_EQ (screen.glyph (0).getLeft(), left);
    EXPECT_NEAR (screen.glyph (0).getBounds().getY(), 20.0f, 0.01f);

    for (int i = 0; i < screen.numGlyphs(); ++i)
    {
        const auto bounds = screen.glyph (i).getBounds();
        ASSERT_FLOAT_EQ (bounds.getHeight(), 13.0f) << i;
        if (! screen.glyph (i).isWhitespace())
        {
            // 386 is the right edge shared by the language box and the right-hand button, with
            // half a pixel of tolerance. Whitespace is exempt because it leaves no ink where it
            // runs past the edge.
            ASSERT_LE (bounds.getRight(), 386.5f) << i;
        }
    }

    // A body starts at x 40 directly under the heading's last glyph.
    if (body.isNotEmpty())
    {
        // The heading's length is the index of the first body glyph. On the idle screen the
        // heading ends in two newlines, so the glyph before the body is the second newline and the
        // body starts below the blank line.
        const int first = heading.length();
        EXPECT_FLOAT_EQ (screen.glyph (first).getLeft(), 40.0f);
        EXPECT_FLOAT_EQ (screen.glyph (first).getBounds().getY(), screen.glyph (first - 1).getBounds().getBottom());
    }

    auto& mc = *screen.component;
    EXPECT_EQ (mc.getLanguageBox()->isVisible(), c.languageBox);
    EXPECT_EQ (mc.getProgressBar()->isVisible(), c.progressBar);
    expectButton (*mc.getAdvanceButton(), c.advance, "advance");
    expectButton (*mc.getExitButton(), c.exit, "exit");

    const auto& fontName = TxtLoader::getInstance()->getCurrentFontName();
    EXPECT_EQ (mc.getAdvanceButton()->getFontName(), fontName);
    EXPECT_EQ (mc.getExitButton()->getFontName(), fontName);
    EXPECT_EQ (mc.getAdvanceButton()->getFontStyle(), juce::Font::bold);
    // The fallback font is a process-wide JUCE setting, so it has to follow the language as the
    // buttons' own fonts do.
    EXPECT_EQ (juce::Font::getFallbackFontName(), fontName);
}

INSTANTIATE_TEST_SUITE_P (Table, ScreenStates, ::testing::ValuesIn (languageCases()),
                          [] (const auto& testInfo)
                          {
                              // Several rows are called "transfer" or "fileError", so the index is
                              // what makes each test name unique.
                              return std::string (testInfo.param.screen.name) + "_" + std::to_string (testInfo.index)
                                     + "_lang" + std::to_string (testInfo.param.language);
                          });

TEST (ScreenRefresh, ErrorValuesBelowTheGeneralRangeDrawNoText)
{
    // 0xE06 to 0xE10 lie between the file errors and the general errors: an
    // error screen (sign and Close) without a message.
    for (int status : { 0xE06, 0xE0A, 0xE10 })
    {
        Screen screen;
        screen.show (statusIdle);
        screen.show (status, 8, "1.05", "1.02");

        EXPECT_EQ (screen.numGlyphs(), 0) << std::hex << status << ": " << screen.message();
        expectButton (*screen.component->getAdvanceButton(), hidden, "advance");
        expectButton (*screen.component->getExitButton(), { true, txtClose, rightPlace }, "exit");
    }

    // The counterpart to the loop: errDeviceInfo, shown as 0E11, is the first value past the gap
    // and does have text.
    Screen screen;
    screen.show (errDeviceInfo, 8);
    EXPECT_GT (screen.numGlyphs(), 0);
}

TEST (ScreenRefresh, HeadingIsBoldAndBodyPlain)
{
    Screen screen;
    screen.show (statusReady, 8, "1.05", "1.02");

    // The same text laid out in the two weights tells them apart by width.
    auto widthOf = [] (const juce::String& text, int style)
    {
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText (juce::Font (TxtLoader::getInstance()->getCurrentFontName(), 13.0f, style), text, 0, 0);
        // A count of -1 takes in all the glyphs, and true includes whitespace, so the width covers
        // the same span as the glyph distances measured below.
        return arrangement.getBoundingBox (0, -1, true).getWidth();
    };

    const auto heading = filled (txtUpdateDescription);
    const auto& first = screen.glyph (0);
    const auto& last = screen.glyph (heading.length() - 1);
    // The distance from the first glyph's left edge to the last one's right edge equals the text's
    // width only while the heading stays on one line.
    EXPECT_NEAR (last.getRight() - first.getLeft(), widthOf (heading, juce::Font::bold), 0.5f);

    const auto line = filled (txtCurrentVersion, "1.02");
    // The body follows the heading directly in the glyph list. Only its first line, the current
    // version, is measured, without the newline after it.
    const auto& bodyFirst = screen.glyph (heading.length());
    const auto& bodyLast = screen.glyph (heading.length() + line.length() - 1);
    EXPECT_NEAR (bodyLast.getRight() - bodyFirst.getLeft(), widthOf (line, juce::Font::plain), 0.5f);
    // Guards the two checks above: if both weights were equally wide, these would pass with either
    // one. A difference of over 2 pixels is well clear of their tolerance of 0.5.
    EXPECT_GT (widthOf (line, juce::Font::bold), widthOf (line, juce::Font::plain) + 2.0f);
}

TEST (ScreenRefresh, BlankDeviceVersionShowsZeroPointZeroZero)
{
    Screen screen;
    screen.show (statusReady, 8, "1.05", "0.00");
    EXPECT_TRUE (screen.message().contains (filled (txtCurrentVersion, "0.00")));
}

TEST (ScreenRefresh, BeginStepShowsNothingAndKeepsTheReadyButtons)
{
    Screen screen;
    screen.show (statusReady, 8, "1.05", "1.02");
    // The begin step is entered from the ready screen because the buttons checked below are the
    // ones that screen leaves behind.
    screen.show (statusBegin, 8, "1.05", "1.02");

    auto& mc = *screen.component;
    EXPECT_EQ (screen.numGlyphs(), 0);
    EXPECT_FALSE (mc.getLanguageBox()->isVisible());
    EXPECT_FALSE (mc.getProgressBar()->isVisible());
    expectButton (*mc.getAdvanceButton(), { true, txtStart, rightPlace }, "advance");
    expectButton (*mc.getExitButton(), { true, txtClose, leftPlace }, "exit");
}

TEST (ScreenRefresh, ErrorScreenReplacesAnEarlierLongerMessage)
{
    Screen screen;
    screen.show (statusBlockData, 8);
    const int transferGlyphs = screen.numGlyphs();
    screen.show (statusDone, 8);
    // Makes sure the second message really is the shorter one; otherwise glyphs left over from the
    // first could not show up in the comparison that follows.
    EXPECT_LT (screen.numGlyphs(), transferGlyphs);
    EXPECT_EQ (screen.message(), filled (txtUpdateComplete));
}

TEST (ScreenRefresh, LanguageChangeRefreshesEverything)
{
    Screen screen (0, true);
    auto& mc = *screen.component;
    looktest::pumpMessages (50);
    ASSERT_EQ (mc.getLanguageBox()->getNumItems(), numLanguages);
    ASSERT_EQ (screen.window.getName(), textTables[txtProgramTitle][0]);

    // The user picks Japanese in the box.
    mc.getLanguageBox()->setSelectedId (12, juce::sendNotificationSync);

    EXPECT_EQ (TxtLoader::getInstance()->currentLanguage, 11);
    EXPECT_EQ (screen.window.getName(), textTables[txtProgramTitle][11]);
    // The idle screen is still showing, so its heading, blank line and body must now all be
    // Japanese.
    EXPECT_EQ (screen.message(), textTables[txtLanguageTitle][11] + "\n\n" + textTables[txtSelectLanguage][11]);
    EXPECT_EQ (mc.getAdvanceButton()->getButtonText(), textTables[txtOk][11]);
    EXPECT_EQ (mc.getExitButton()->getButtonText(), textTables[txtCancel][11]);
    EXPECT_EQ (mc.getAdvanceButton()->getFontName(), "MS PGothic");
    EXPECT_EQ (mc.getExitButton()->getFontName(), "MS PGothic");
    EXPECT_EQ (juce::Font::getFallbackFontName(), "MS PGothic");
    EXPECT_EQ (mc.getLanguageBox()->getText(), languageNameTable[11]);

    // And back to German: the later screens follow too.
    mc.getLanguageBox()->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (screen.window.getName(), textTables[txtProgramTitle][2]);
    EXPECT_EQ (mc.getAdvanceButton()->getFontName(), "Verdana");
    screen.show (errNotConnected);
    // The text is put together straight from the German column rather than from the current
    // language, so it also proves that a screen shown after the change uses the new one.
    EXPECT_EQ (screen.message(), textTables[txtNotConnected][2].replace ("%s", "KVL-330") + errorLine ("0E21"));
    EXPECT_EQ (mc.getExitButton()->getButtonText(), textTables[txtClose][2]);
}

// The error line keeps its tab ("Error ID:\t0x0E36"), and the tab is drawn as
// a gap at least a space wide, on Windows too, where GDI gives a tab no width:
// between the colon and the ID lie background columns the width of the tab.
TEST (ScreenRefresh, TheErrorLinesTabIsDrawnAsAGap)
{
    for (int language : { 0, 11 })
    {
        SCOPED_TRACE (language);
        Screen screen (language);
        screen.show (errNoReply, 8);

        const auto message = screen.message();
        // "Error ID:" has 9 characters, so the tab lies 9 past the match. If the line is missing,
        // indexOf gives -1 and tab becomes 8, which the next check catches before any glyph is
        // read.
        const int tab = message.indexOf ("Error ID:\t0x0E36") + 9;
        ASSERT_GE (tab, 9) << message;
        const auto& colon = screen.glyph (tab - 1);
        const auto& digit = screen.glyph (tab + 1);

        const juce::Font font (TxtLoader::getInstance()->getCurrentFontName(), 13.0f, juce::Font::plain);
        const float gap = tabAdvance (font);
        EXPECT_GE (gap, font.getStringWidthFloat (" "));
        // First the layout is checked: the 0 after the tab must start at least the tab's width to
        // the right of the colon. The pixels are checked separately below.
        EXPECT_GE (digit.getLeft() - colon.getRight(), gap - 0.01f);

        auto& mc = *screen.component;
        const auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
        // A pixel near the top right corner, clear of the message and the widgets, gives the
        // background colour to compare with.
        const auto background = image.getPixelAt (400, 2);

        // The widest run of columns without ink from the colon to the end of the 0.
        int run = 0, widest = 0;
        for (int x = (int) colon.getLeft(); x < (int) std::ceil (digit.getRight()); ++x)
        {
            bool clean = true;
            // A column counts as clean only if every pixel from the colon's top down to the
            // baseline has exactly the background colour, so faint anti-aliased edges count as
            // ink.
            for (int y = (int) colon.getTop(); y <= (int) std::ceil (colon.getBaselineY()); ++y)
                clean = clean && image.getPixelAt (x, y) == background;
            // An inked column sets the run back to zero, so the narrow gaps between strokes do not
            // add up to a wide one.
            run = clean ? run + 1 : 0;
            widest = juce::jmax (widest, run);
        }
        // The cast drops the fraction, and one more column is allowed because a glyph's edge may
        // cover part of it: a gap of 4.6 pixels needs at least 3 clean columns.
        EXPECT_GE (widest, (int) gap - 1) << "the tab is " << gap << " px";
    }
}

// The worker writes the version texts while holding the engine's lock; a refresh that
// the layout starts must wait for it and show the whole new text.
TEST (ScreenRefresh, RefreshWaitsForTheWorkersWritesUnderTheLock)
{
    Screen screen;
    auto& mc = *screen.component;
    screen.show (statusReady, 8, "1.05", "1.02");

    // Signalled only once the worker holds the lock, so the layout below cannot get to it first.
    juce::WaitableEvent locked;
    std::thread worker ([&]
    {
        auto& engine = mc.getEngine();
        // Held until the lambda ends, and so across the write of the new facts. JUCE's
        // CriticalSection is re-entrant, so engine calls made on this thread may take it again.
        const juce::ScopedLock lock (UpdateEngineTestAccess::stateLock (engine));
        locked.signal();
        // Gives the main thread time to start its refresh and run into the lock while the old
        // version is still in place.
        juce::Thread::sleep (300);
        // Works on a copy and changes one field, so the other facts go back as they were.
        auto facts = engine.getFacts();
        facts.deviceVersion = "2.07";
        UpdateEngineTestAccess::setFacts (engine, facts);
    });

    ASSERT_TRUE (locked.wait (5000));
    // Starts the refresh on this thread, which has to block until the worker lets go of the lock.
    mc.resized();
    worker.join();

    // No further refresh is asked for after the join. A refresh that had not waited would have
    // read the facts during the sleep and would still show "1.02".
    EXPECT_TRUE (screen.message().contains (filled (txtCurrentVersion, "2.07"))) << screen.message();
}
}
