// What the user's commands do: the two buttons and the language box.
#include "MainComponent.h"

#include "lang/TxtLoader.h"
#include "update/PackageFiles.h"

void MainComponent::buttonClicked (juce::Button* button)
{
    const int status = engine.getStatus();

    // When Start fails at once, the second press of a double press lands on
    // the error screen's button: it must not close the program before the
    // owner has seen the error ID. An error not yet shown counts as just shown.
    if (isError (status) && ! errorScreenSeen())
        return;

    if (button == advanceButton.get())
    {

        if (status == statusIdle)
        {
            // The scan's package is handed over whole: the folder is not read again.
            if (engine.mayStartQueries())
                engine.startWithPackage (package::checkPackageFolder (engine.getPackageFolder()));
        }
        else if (status == statusReady)
            engine.startTransfer();
        else
            requestClose();   // a second press of Start, as the buttons still read just after it
    }
    else if (button == exitButton.get())
    {
        // Like the window's close request: a press that lands after Start
        // (a double click) must not cut the transfer it began.
        requestClose();
    }
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != languageBox.get())
        return;

    const int index = languageBox->getSelectedId() - 1;
    auto* txt = TxtLoader::getInstance();

    if (index != txt->currentLanguage && index >= 0 && index < numLanguages)
    {
        txt->setLanguage (index);
        recorder.noteLanguage (txt->getLanguageName (index));
    }

    // Re-lay the box even when nothing changed, so its text takes the language's font.
    languageBox->resized();
    refreshScreen();
}
