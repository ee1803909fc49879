// What the user's commands do: the two buttons and the language box.
#include "MainComponent.h"

#include "lang/TxtLoader.h"
#include "update/PackageFiles.h"

#include <cstdio>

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

bool MainComponent::claimWriting()
{
    if (writerLock == nullptr)
        writerLock = std::make_unique<WriterLock> ("Kvl330UpdateProgram", "window");

    if (writerLock->isHeld())
        return true;

    // The catalogue has no words for it: the screen is the not-connected one,
    // as the device is not this window's to use; the reason goes to stderr.
    const auto why = writerLock->isTakenByAnother()
                         ? "another updater is using the KVL-330s: " + WriterLock::describe (writerLock->holder())
                         : "cannot make sure that no other updater writes the KVL-330s: " + writerLock->problem();
    std::fprintf (stderr, "Kvl330UpdateProgram: %s; nothing was written\n", why.c_str());
    std::fflush (stderr);
    return false;
}
