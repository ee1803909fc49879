// The application object: name, version, single instance, and the one window.
#pragma once

#include "MainWindow.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include <memory>

class Application : public juce::JUCEApplication
{
public:
    Application() = default;

    const juce::String getApplicationName() override    { return "Kvl330UpdateProgram"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    /** The system's request to end (on Windows, the end of the session):
        refused while a transfer makes progress, as a close request is. */
    void systemRequestedQuit() override;

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<TerminationSignals> terminationSignals;
};
