// What each screen shows: the message, the window title, which widgets are
// visible, and the buttons' labels, fonts and places, all derived afresh from
// the status word, the package contents and the version texts.
#include "MainComponent.h"

#include "lang/FormatText.h"
#include "lang/StatusMessages.h"
#include "TabGaps.h"
#include "lang/TxtLoader.h"
#include "status/StatusText.h"
#include "update/PackageFiles.h"

namespace
{
// About 1/13 in single precision, so whole 13-pixel lines are counted.
constexpr float linesPerPixel = 0.07692308f;
constexpr float textHeight = 13.0f;
constexpr float minimumHorizontalScale = 0.7f;

juce::String errorLine (int status)
{
    return "\n\nError ID:\t" + errorIdText (status);
}

void setLabel (AlineButton& button, const juce::String& label)
{
    if (button.getButtonText() != label)
        button.setButtonText (label);

    // A new font name shows only after a repaint, even when the text stayed.
    button.repaint();
}
}

void MainComponent::refreshScreen()
{
    // Layout can still arrive while the widgets are being torn down.
    if (languageBox == nullptr || progressBar == nullptr || advanceButton == nullptr || exitButton == nullptr)
        return;

    auto* txt = TxtLoader::getInstance();
    const juce::String fontName = txt->getCurrentFontName();
    auto text = [txt] (TxtId id) -> const juce::String& { return txt->getText (id); };
    const juce::String& modelName = text (txtModelName);

    juce::Font::setFallbackFontName (fontName);

    if (auto* parent = getParentComponent())
        parent->setName (text (txtProgramTitle));

    // Refreshes also come from resized and the listeners while the worker may
    // write the version texts; the engine hands them out whole.
    const auto facts = engine.getFacts();
    const int status = facts.status;
    const int packageFlags = facts.packageFlags;
    const juce::String& deviceVersion = facts.deviceVersion;
    const juce::String& fileVersion = facts.fileVersion;
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    // Layout and the language box refresh too; most of those change no message.
    const auto messageKey = juce::String (status) + "|" + juce::String (packageFlags) + "|" + fontName + "|"
                            + juce::String (txt->currentLanguage) + "|" + deviceVersion + "|" + fileVersion + "|"
                            + juce::String (getWidth()) + "x" + juce::String (getHeight());
    const bool messageChanged = messageKey != shownMessageKey;
    shownMessageKey = messageKey;

    if (messageChanged)
        messageGlyphs.clear();

    // The message as a screen reader gets it: the same texts, with a line
    // break where the body starts on a line of its own.
    juce::String spokenMessage;

    auto addText = [&] (const juce::String& message, bool bold, juce::Rectangle<float> region)
    {
        if (spokenMessage.isNotEmpty() && ! spokenMessage.endsWithChar ('\n'))
            spokenMessage << "\n";
        spokenMessage << message;

        const juce::Font font (fontName, textHeight, bold ? juce::Font::bold : juce::Font::plain);
        const int first = messageGlyphs.getNumGlyphs();
        messageGlyphs.addFittedText (font, message, region.getX(), region.getY(), region.getWidth(), region.getHeight(),
                                     juce::Justification::topLeft, (int) (region.getHeight() * linesPerPixel),
                                     minimumHorizontalScale);
        openTabGaps (messageGlyphs, first, font);
    };

    const juce::Rectangle<float> headingRegion (20.0f, 20.0f, w - 40.0f, h - 20.0f);
    const juce::Rectangle<float> errorRegion (105.0f, 20.0f, w - 125.0f, h - 20.0f);

    // A body starts under the last glyph laid out so far, line feeds included,
    // so a heading ending in "\n\n" leaves one empty line above it.
    auto bodyRegion = [&]
    {
        // The glyph's own bounds: a union of bounds (getBoundingBox) drops a
        // line feed that the typeface gives no width, as Windows fonts do.
        const int n = messageGlyphs.getNumGlyphs();
        const float top = n > 0 ? messageGlyphs.getGlyph (n - 1).getBounds().getBottom()
                                : headingRegion.getY();
        return juce::Rectangle<float> (40.0f, top, w - 60.0f, h - top);
    };

    if (! messageChanged)
    {
        // The glyphs laid out last time still say it.
    }
    else if (status == errNotConnected)
    {
        addText (endMessage (status) + errorLine (status), false, errorRegion);
    }
    else if (status == statusIdle)
    {
        addText (text (txtLanguageTitle) + "\n\n", true, headingRegion);
        addText (text (txtSelectLanguage), false, bodyRegion());
    }
    else if (status == statusReady && package::isMainPackage (packageFlags))
    {
        addText (formatText (text (txtUpdateDescription), modelName), true, headingRegion);
        addText (versionLine (txtCurrentVersion, deviceVersion) + "\n" + versionLine (txtUpdateVersion, fileVersion),
                 false, bodyRegion());
    }
    else if (status == statusReady)
    {
        juce::String listing ("Update Contents:");

        if ((packageFlags & package::dspProgramFlag) != 0)   listing << "\n\t+-- DSP PROGRAM UPDATE";
        if ((packageFlags & package::dspDataFlag) != 0)      listing << "\n\t+-- DSP DATA UPDATE";
        if ((packageFlags & package::dspCymbalFlag) != 0)    listing << "\n\t+-- DSP CYMBAL UPDATE";

        addText (listing, true, headingRegion);
    }
    else if (isTransferStep (status))
    {
        addText (formatText (text (txtUpdating), modelName) + "\n\n", true, headingRegion);
        addText (text (txtPleaseWait), false, bodyRegion());
    }
    else if (status == statusDone)
    {
        addText (formatText (text (txtUpdateComplete), modelName), false, headingRegion);
    }
    else if (isFileError (status) || (status >= errDeviceInfo && status <= errProtocol))
    {
        // 0xE06 to 0xE10 are no error the program sets; they get no text.
        addText (endMessage (status) + errorLine (status), false, errorRegion);
    }

    if (status == statusIdle)
    {
        languageBox->setSelectedId (txt->currentLanguage + 1, juce::sendNotificationAsync);
        languageBox->setVisible (true);
        languageBox->resized();
    }
    else
    {
        languageBox->setVisible (false);
    }

    progressBar->setVisible (isTransferStep (status));
    progressMirror.setFollowing (isTransferStep (status));

    advanceButton->setFontName (fontName);
    exitButton->setFontName (fontName);

    const int iw = getWidth();
    const int ih = getHeight();
    const juce::Rectangle<int> rightPlace (iw - 120, ih - 40, 100, 20);
    const juce::Rectangle<int> leftPlace (iw - 230, ih - 40, 100, 20);

    if (isError (status))
    {
        advanceButton->setVisible (false);
        exitButton->setVisible (true);
        setLabel (*exitButton, text (txtClose));
        exitButton->setBounds (rightPlace);
    }
    else if (status == statusIdle || status == statusReady)
    {
        advanceButton->setVisible (true);
        advanceButton->setBounds (rightPlace);
        setLabel (*advanceButton, text (status == statusIdle ? txtOk : txtStart));
        exitButton->setVisible (true);
        setLabel (*exitButton, text (status == statusIdle ? txtCancel : txtClose));
        exitButton->setBounds (leftPlace);
    }
    else if (isTransferStep (status))
    {
        advanceButton->setVisible (false);
        exitButton->setVisible (false);
    }
    else if (status == statusDone)
    {
        advanceButton->setVisible (false);
        exitButton->setVisible (true);
        setLabel (*exitButton, text (txtOk));
        exitButton->setBounds (rightPlace);
    }

    if (messageChanged)
    {
        describeScreen (spokenMessage, status);
        repaint();
    }
}
