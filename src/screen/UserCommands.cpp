// What the user's commands do: the two buttons and the language box.
#include "MainComponent.h"

#include "lang/TxtLoader.h"

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == advanceButton.get())
    {
        const int status = updateStatus.get();

        if (status == statusIdle)
        {
            // While the worker's first queries run, a second scan would rewrite
            // the region table under it.
            if (isThreadRunning())
                return;

            scanUpdateFiles();

            if (isFileError (updateStatus.get()))
            {
                refreshScreen();
                return;
            }

            if (hidCtrl != nullptr && hidCtrl->isConnected())
            {
                replyEvent.reset();
                startThread();
            }
            else
            {
                updateStatus.setStatus (errNotConnected);
            }

            refreshScreen();
        }
        else if (status == statusReady)
        {
            // The worker, woken here, goes on at once and asks for the refreshes itself.
            markProgress();
            updateStatus.setDirect (statusBegin);
            notify();
        }
        else
        {
            closeApplication();
        }
    }
    else if (button == exitButton.get())
    {
        closeApplication();
    }
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != languageBox.get())
        return;

    const int index = languageBox->getSelectedId() - 1;
    auto* txt = TxtLoader::getInstance();

    if (index != txt->currentLanguage && index >= 0 && index < numLanguages)
        txt->setLanguage (index);

    // Re-lay the box even when nothing changed, so its text takes the language's font.
    languageBox->resized();
    refreshScreen();
}
