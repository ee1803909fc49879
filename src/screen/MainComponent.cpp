// Construction, teardown, layout, painting and the close path of the main component.
#include "MainComponent.h"

#include "lang/TxtLoader.h"
#include "lang/FormatText.h"
#include "KvlResources.h"

#include <algorithm>

namespace
{
const juce::Colour backgroundColour { 0xFFEAEAEA };
const juce::Colour buttonFaceColour { 0xFFEAEAEA };

juce::Image warningImage()
{
    // The image cache decodes the embedded PNG once and hands out the same image after that.
    return juce::ImageCache::getFromMemory (KvlResources::warning_png, KvlResources::warning_pngSize);
}
}

MainComponent::MainComponent()
{
    auto* txt = TxtLoader::getInstance();

    langLookAndFeel.setDefaultSansSerifTypefaceName ("MS PGothic");
    juce::LookAndFeel::setDefaultLookAndFeel (&langLookAndFeel);
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ("MS PGothic");

    // Below every widget, so that they stay on top; each refresh shows them as the screen needs.
    addChildComponent (warningElement);
    addChildComponent (messageElement);

    // A non-editable combo box takes the keyboard focus, and the selector
    // keeps it: Tab reaches it and the arrow keys change the language.
    languageBox = std::make_unique<LanguageBox> ("langs");
    addAndMakeVisible (*languageBox);
    languageBox->setLookAndFeel (&langLookAndFeel);
    languageBox->addListener (this);

    for (int language = 0; language < numLanguages; ++language)
        if (txt->installed[language])
            languageBox->addItem (txt->getLanguageName (language), language + 1);

    languageBox->setSelectedId (txt->currentLanguage + 1, juce::sendNotificationAsync);
    recorder.noteLanguage (txt->getLanguageName (txt->currentLanguage));

    progressLookAndFeel = std::make_unique<ProgressLookAndFeel>();
    progressBar = std::make_unique<PercentProgressBar> (progressMirror.value());
    addAndMakeVisible (*progressBar);
    progressBar->setLookAndFeel (progressLookAndFeel.get());
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xFF3D3D3D));
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xFF080808));

    auto makeButton = [this] (const juce::String& text)
    {
        auto button = std::make_unique<AlineButton> (text);
        addAndMakeVisible (*button);
        button->addListener (this);
        button->setFontStyle (juce::Font::bold);
        button->setColour (juce::TextButton::buttonColourId, buttonFaceColour);
        button->setColour (juce::TextButton::buttonOnColourId, buttonFaceColour);
        return button;
    };
    advanceButton = makeButton ("OK");
    exitButton = makeButton ("Cancel");

    engine.setWriterClaim ([this] { return claimWriting(); });
    engine.addListener (this);
}

MainComponent::~MainComponent()
{
    // The engine outlives the widgets, and tells them of nothing more.
    engine.removeListener (this);

    languageBox.reset();
    progressBar.reset();
    advanceButton.reset();
    exitButton.reset();
    progressLookAndFeel.reset();

    TxtLoader::deleteInstance();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &langLookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainComponent::resized()
{
    refreshScreen();

    if (languageBox == nullptr)
        return;

    const int w = getWidth();
    const int h = getHeight();
    languageBox->setBounds (20, h - 80, w - 40, 20);
    progressBar->setBounds (20, h - 80, w - 40, 20);

    if (advanceButton->isVisible())
    {
        advanceButton->setBounds (w - 120, h - 40, 100, 20);
        exitButton->setBounds (w - 230, h - 40, 100, 20);
    }
    else
    {
        exitButton->setBounds (w - 120, h - 40, 100, 20);
    }
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    const int status = engine.getStatus();

    if (isError (status))
        g.drawImage (warningImage(), juce::Rectangle<float> (20.0f, 15.0f, 64.0f, 64.0f),
                     juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colours::black);
    messageGlyphs.draw (g);

    if (languageBox == nullptr)
        return;

    // Keep the keyboard focus on a button that the screen offers. A component
    // that is not on screen cannot take the focus (an off-screen snapshot).
    if (! isShowing())
        return;

    if (status == statusIdle)
    {
        if (! languageBox->hasKeyboardFocus (true) && ! advanceButton->hasKeyboardFocus (true)
            && ! exitButton->hasKeyboardFocus (true))
            advanceButton->grabKeyboardFocus();
    }
    else if (status == statusReady)
    {
        if (! advanceButton->hasKeyboardFocus (true) && ! exitButton->hasKeyboardFocus (true))
            advanceButton->grabKeyboardFocus();
    }
    else if (status == statusDone || isError (status))
    {
        if (! exitButton->hasKeyboardFocus (true))
            exitButton->grabKeyboardFocus();
    }
}

void MainComponent::packageScanned (int)
{
    refreshScreen();
}

void MainComponent::deviceAnswered()
{
    refreshScreen();
}

void MainComponent::statusChanged (int status)
{
    if (isError (status) && ! errorScreenShown)
    {
        errorScreenShown = true;
        errorScreenShownMs = juce::Time::getMillisecondCounter();
    }

    keepSystemAwakeWhileWriting (status);
    refreshScreen();
}

bool MainComponent::errorScreenSeen() const
{
    return errorScreenShown && juce::Time::getMillisecondCounter() - errorScreenShownMs >= errorScreenGuardMs;
}

// On the message thread only: the execution state it holds is that thread's.
void MainComponent::keepSystemAwakeWhileWriting (int status)
{
    const bool writing = isWritingDevice (status) && ! engine.isClosed();

    if (! writing)
    {
        keepAlive.reset();
        return;
    }

    if (keepAlive != nullptr)
        return;

    auto* peer = getPeer();
    auto* txt = TxtLoader::getInstance();
    keepAlive = std::make_unique<TransferKeepAlive> (peer != nullptr ? peer->getNativeHandle() : nullptr,
                                                     formatText (txt->getText (txtUpdating), txt->getText (txtModelName)));
}

bool MainComponent::requestClose()
{
    // The screen already says "Please wait"; the end screen follows as usual.
    if (closeWouldCutTransfer())
        return false;

    closeApplication();
    return true;
}

void MainComponent::closeApplication()
{
    engine.close();
    keepAlive.reset();

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
