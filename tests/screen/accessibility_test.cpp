// What a screen reader finds on every screen, read through the framework's
// accessibility handlers the way a platform bridge walks them: the window's
// title, then the elements in reading order with their roles, titles and
// values. The message reported is the message drawn; the warning sign, the
// language box, the progress bar and the buttons each say what they show.
#include "screen_fixture.h"
#include "update/UpdateEngineTestAccess.h"

using namespace screentest;

namespace
{
using Role = juce::AccessibilityRole;

struct Element
{
    Role role;
    juce::String title, value, description;
    juce::AccessibilityHandler* handler;
};

const char* roleName (Role role)
{
    if (role == Role::staticText)   return "text";
    if (role == Role::image)        return "image";
    if (role == Role::comboBox)     return "combo box";
    if (role == Role::progressBar)  return "progress bar";
    if (role == Role::button)       return "button";
    return "other";
}

/** The window's elements in the order a screen reader reads them. */
std::vector<Element> readElements (Screen& screen)
{
    std::vector<Element> elements;
    auto* window = screen.window.getAccessibilityHandler();

    if (window == nullptr)
        return elements;

    for (auto* handler : window->getChildren())
    {
        juce::String value;
        if (auto* valueInterface = handler->getValueInterface())
            value = valueInterface->getCurrentValueAsString();

        elements.push_back ({ handler->getRole(), handler->getTitle(), value, handler->getDescription(), handler });
    }

    return elements;
}

std::string describe (const std::vector<Element>& elements)
{
    juce::String text;
    for (auto& e : elements)
        text << roleName (e.role) << " \"" << e.title << "\"; ";
    return text.toStdString();
}

const Element* find (const std::vector<Element>& elements, Role role)
{
    for (auto& e : elements)
        if (e.role == role)
            return &e;
    return nullptr;
}

struct ScreenCase
{
    const char* name;
    int status;
    int packageFlags;
    double progress;
    std::vector<Role> order;          // the elements in reading order
    std::vector<TxtId> buttons;       // their labels, left to right
};

const std::vector<ScreenCase>& everyScreen()
{
    static const std::vector<ScreenCase> cases = {
        { "idle", statusIdle, 0, 0.0, { Role::staticText, Role::comboBox, Role::button, Role::button }, { txtCancel, txtOk } },
        { "ready", statusReady, 8, 0.0, { Role::staticText, Role::button, Role::button }, { txtClose, txtStart } },
        { "ready-dsp", statusReady, 7, 0.0, { Role::staticText, Role::button, Role::button }, { txtClose, txtStart } },
        { "transfer", statusBlockData, 8, 0.42, { Role::staticText, Role::progressBar }, {} },
        { "done", statusDone, 8, 1.0, { Role::staticText, Role::button }, { txtOk } },
        { "file-error", errFileCrc, 0, 0.0, { Role::image, Role::staticText, Role::button }, { txtClose } },
        { "not-connected", errNotConnected, 0, 0.0, { Role::image, Role::staticText, Role::button }, { txtClose } },
        { "general-error", errNoReply, 8, 0.0, { Role::image, Role::staticText, Role::button }, { txtClose } },
        { "cancelled", errCancelled, 8, 0.0, { Role::image, Role::staticText, Role::button }, { txtClose } },
        // No text is drawn for these, so none is reported.
        { "unused-error", 0xE06, 0, 0.0, { Role::image, Role::button }, { txtClose } },
    };
    return cases;
}

/** Shows one screen on the desktop, where the framework gives components their handlers. */
void showOnDesktop (Screen& screen, const ScreenCase& c)
{
    screen.putOnDesktop();
    UpdateEngineTestAccess::setProgress (screen.component->getEngine(), c.progress);
    screen.show (c.status, c.packageFlags, "1.05", "1.02");
    looktest::pumpMessages (c.progress > 0.0 && c.progress < 1.0 ? 1000 : 100);
}

/** Checks everything a screen reader gets from the shown screen against what is drawn. */
void expectReadableAsDrawn (Screen& screen, const ScreenCase& c, int language)
{
    SCOPED_TRACE (juce::String (c.name) + " in language " + juce::String (language));
    auto& mc = *screen.component;
    const auto elements = readElements (screen);

    // The window is read by its title, the program title of the current language.
    ASSERT_NE (screen.window.getAccessibilityHandler(), nullptr);
    EXPECT_EQ (screen.window.getAccessibilityHandler()->getTitle(), Screen::text (txtProgramTitle));

    std::vector<Role> roles;
    for (auto& e : elements)
        roles.push_back (e.role);
    ASSERT_EQ (roles, c.order) << describe (elements);

    // The message: every drawn character, in order; only a line break where a
    // body starts on a line of its own is added.
    if (auto* message = find (elements, Role::staticText))
    {
        EXPECT_GT (screen.numGlyphs(), 0);
        EXPECT_EQ (message->title.removeCharacters ("\n"), screen.message().removeCharacters ("\n"));
        EXPECT_EQ (message->title, mc.getMessageElement().getTitle());
        EXPECT_TRUE (message->handler->getComponent().getBounds().contains (
            mc.getMessageGlyphs().getBoundingBox (0, 1, true).getCentre().roundToInt()));

        if (isError (c.status))
        {
            EXPECT_TRUE (message->title.endsWith ("Error ID:\t0x" + juce::String::toHexString (c.status).toUpperCase().paddedLeft ('0', 4)))
                << message->title;
        }
    }
    else
    {
        EXPECT_EQ (screen.numGlyphs(), 0);
    }

    // The warning sign, with a text alternative in the current language.
    if (auto* warning = find (elements, Role::image))
    {
        EXPECT_EQ (warning->title, Screen::text (txtErrorOccurred));
        EXPECT_EQ (warning->handler->getComponent().getBounds(), juce::Rectangle<int> (20, 15, 64, 64));
    }

    // The language box: the selected language, and what the box is for.
    if (auto* box = find (elements, Role::comboBox))
    {
        const auto& selected = TxtLoader::getInstance()->getLanguageName (TxtLoader::getInstance()->currentLanguage);
        EXPECT_EQ (box->title, selected);
        EXPECT_EQ (box->value, selected);
        EXPECT_EQ (box->description, Screen::text (txtLanguageTitle));
    }

    // The progress bar: the value it shows, as the percentage it draws, under
    // the heading of the screen.
    if (auto* bar = find (elements, Role::progressBar))
    {
        ASSERT_NE (bar->handler->getValueInterface(), nullptr);
        EXPECT_NEAR (bar->handler->getValueInterface()->getCurrentValue(), c.progress, 0.005);
        EXPECT_EQ (bar->value, juce::String (juce::roundToInt (c.progress * 100.0)) + "%");
        EXPECT_EQ (bar->title, Screen::text (txtUpdating).replace ("% s", "KVL-330").replace ("%s", "KVL-330"));
    }

    // The buttons: their labels, which are the texts they draw.
    std::vector<juce::String> labels, expected;
    for (auto& e : elements)
        if (e.role == Role::button)
        {
            labels.push_back (e.title);
            EXPECT_EQ (e.title, dynamic_cast<juce::Button&> (e.handler->getComponent()).getButtonText());
        }
    for (auto id : c.buttons)
        expected.push_back (Screen::text (id));
    EXPECT_EQ (labels, expected);
}
}

TEST (ScreenReader, EveryScreenInEnglishAndJapaneseReadsAsDrawn)
{
    for (int language : { 0, 11 })
        for (const auto& c : everyScreen())
        {
            Screen screen (language, true);
            showOnDesktop (screen, c);
            expectReadableAsDrawn (screen, c, language);
        }
}

TEST (ScreenReader, IdleScreenInEveryLanguageReadsAsDrawn)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        Screen screen (language, true);
        showOnDesktop (screen, everyScreen().front());
        expectReadableAsDrawn (screen, everyScreen().front(), language);
    }
}

TEST (ScreenReader, BodyOnALineOfItsOwnIsReadAsALineOfItsOwn)
{
    Screen screen (0, true);
    showOnDesktop (screen, everyScreen()[1]);

    const auto heading = Screen::text (txtUpdateDescription).replace ("%s", "KVL-330");
    EXPECT_EQ (screen.component->getMessageElement().getTitle(),
               heading + "\n" + screen.message().fromFirstOccurrenceOf (heading, false, false));
    EXPECT_TRUE (screen.component->getMessageElement().getTitle().endsWith ("Ver. 1.02\nUpdate Version: Ver. 1.05"));
}

TEST (ScreenReader, EachNewScreenIsAnnouncedOnce)
{
    Screen screen (0, true);
    screen.putOnDesktop();
    auto& mc = *screen.component;
    const int before = mc.getAnnouncementCount();

    struct Step { int status; bool announced; };
    const Step steps[] = {
        { statusReady, true },
        { statusReady, false },          // the same screen again
        { statusBegin, false },          // nothing to read
        { statusBlockStart, true },
        { statusBlockData, false },      // the same text through the whole transfer
        { errNoReply, true },
    };

    int expected = before;
    for (const auto& step : steps)
    {
        screen.show (step.status, 8, "1.05", "1.02");
        expected += step.announced ? 1 : 0;
        EXPECT_EQ (mc.getAnnouncementCount(), expected) << std::hex << step.status;

        if (step.announced)
        {
            EXPECT_EQ (mc.getLastAnnouncement(), mc.getMessageElement().getTitle()) << std::hex << step.status;
        }
    }

    EXPECT_TRUE (mc.getLastAnnouncement().endsWith ("0x0E36"));
}

TEST (ScreenReader, LanguageChangeIsAnnouncedInTheNewLanguage)
{
    Screen screen (0, true);
    screen.putOnDesktop();
    auto& mc = *screen.component;
    const int before = mc.getAnnouncementCount();

    mc.getLanguageBox()->setSelectedId (3, juce::sendNotificationAsync);
    looktest::pumpMessages (100);

    EXPECT_EQ (mc.getAnnouncementCount(), before + 1);
    EXPECT_EQ (mc.getLastAnnouncement(), textTables[txtLanguageTitle][2] + "\n\n" + textTables[txtSelectLanguage][2]);
    EXPECT_EQ (screen.window.getAccessibilityHandler()->getTitle(), textTables[txtProgramTitle][2]);
}

TEST (ScreenReader, ProgressIsReadAsTheWholePercentageTheBarDraws)
{
    const struct { double progress; const char* text; } cases[] = {
        { 0.0, "0%" }, { 0.42, "42%" }, { 0.996, "100%" }, { 1.0, "100%" }, { -0.1, "" }, { 1.5, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PercentProgressBar::percentText (c.progress), juce::String (c.text)) << c.progress;
}
