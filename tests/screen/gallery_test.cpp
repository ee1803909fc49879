// The gallery: every screen of the program rendered from a real main component
// at 406 x 154 and written as PNG files to build/gallery/, in English and
// Japanese, plus the idle and done screens in all twelve languages.
#include "screen_fixture.h"
#include "update/UpdateEngineTestAccess.h"

using namespace screentest;

namespace
{
const char* const languageCodes[numLanguages] = { "en", "fr", "de", "es", "it", "nl",
                                                  "ru", "pt", "zh-Hans", "zh-Hant", "ko", "ja" };

struct Shot
{
    const char* name;
    int status;
    int packageFlags;
    double progress;
};

const Shot everyScreen[] = {
    { "idle", statusIdle, 0, 0.0 },
    { "ready", statusReady, 8, 0.0 },
    { "ready-dsp", statusReady, 7, 0.0 },
    { "transfer", statusBlockData, 8, 0.42 },
    { "done", statusDone, 8, 1.0 },
    { "file-error", errFileCrc, 0, 0.0 },
    { "not-connected", errNotConnected, 0, 0.0 },
    { "general-error", errNoReply, 8, 0.0 },
    { "cancelled", errCancelled, 8, 0.0 },
};

juce::File galleryFolder()
{
    auto folder = juce::File (KVL_BUILD_DIR).getChildFile ("gallery");
    folder.createDirectory();
    return folder;
}

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = galleryFolder().getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Renders one screen and writes it; answers the image. */
juce::Image shoot (int language, const Shot& shot)
{
    Screen screen (language, true);
    screen.putOnDesktop();

    auto& mc = *screen.component;
    UpdateEngineTestAccess::setProgress (mc.getEngine(), shot.progress);
    screen.show (shot.status, shot.packageFlags, "1.05", "1.02");

    // Let the language box settle, the focus find its button and the progress bar catch up.
    looktest::pumpMessages (shot.progress > 0.0 && shot.progress < 1.0 ? 1000 : 150);
    mc.repaint();
    looktest::pumpMessages (50);

    const auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    writePng (image, juce::String (languageCodes[language]) + "_" + shot.name);
    return image;
}

/** The message region holds text: dark pixels in the upper part of the screen. */
bool hasText (const juce::Image& image, int left)
{
    return ! looktest::boundsWhere (image, { left, 15, 406 - left - 20, 50 }, looktest::isDark).isEmpty();
}

TEST (Gallery, EveryScreenInEnglishAndJapanese)
{
    for (int language : { 0, 11 })
    {
        for (const auto& shot : everyScreen)
        {
            const auto image = shoot (language, shot);
            ASSERT_EQ (image.getWidth(), 406);
            ASSERT_EQ (image.getHeight(), 154);
            EXPECT_TRUE (hasText (image, isError (shot.status) ? 105 : 20)) << languageCodes[language] << " " << shot.name;
        }
    }
}

TEST (Gallery, IdleAndDoneInEveryLanguage)
{
    for (int language = 0; language < numLanguages; ++language)
    {
        for (const auto& shot : { everyScreen[0], everyScreen[4] })
        {
            const auto image = shoot (language, shot);
            EXPECT_TRUE (hasText (image, 20)) << languageCodes[language] << " " << shot.name;
        }
    }
}

// The open language list as the selector shows it: every language in its own
// font, the current one ticked, the one under the pointer on the navy bar.
TEST (Gallery, OpenLanguageList)
{
    Screen screen (0, true);
    auto& look = screen.component->getLanguageLookAndFeel();
    constexpr int width = 366, entryHeight = 20;

    juce::Image image (juce::Image::ARGB, width, entryHeight * numLanguages, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());

        for (int language = 0; language < numLanguages; ++language)
            look.drawPopupMenuItem (g, { 0, language * entryHeight, width, entryHeight }, false, true,
                                    language == 6, language == 0, false, languageNameTable[language], {},
                                    nullptr, nullptr);
    }

    writePng (image, "language-list");
    EXPECT_TRUE (looktest::pixelNear (image, 10, 6 * entryHeight + 10, 0xFF000040, 0));
}

// The list opened from the real selector: the framework's popup window with
// the program's entries, one per language, each as high as the selector.
TEST (Gallery, LanguageListOpenedFromTheSelector)
{
    Screen screen (0, true);
    screen.putOnDesktop();
    auto* box = screen.component->getLanguageBox();
    const int before = juce::Desktop::getInstance().getNumComponents();

    box->showPopup();
    looktest::pumpMessages (300);

    auto& desktop = juce::Desktop::getInstance();
    ASSERT_EQ (desktop.getNumComponents(), before + 1);
    auto* popup = desktop.getComponent (desktop.getNumComponents() - 1);
    ASSERT_NE (popup, nullptr);

    writePng (popup->createComponentSnapshot (popup->getLocalBounds()), "language-list-open");

    // Twelve entries of 20 pixels, at least as wide as the selector.
    EXPECT_GE (popup->getWidth(), 366);
    EXPECT_GE (popup->getHeight(), 12 * 20);
    EXPECT_LT (popup->getHeight(), 12 * 20 + 20);

    box->hidePopup();
    looktest::pumpMessages (100);
}
}
