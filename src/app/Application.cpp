#include "Application.h"

// From project() in the top CMakeLists.txt, the one place it is written.
const juce::String Application::getApplicationVersion()
{
    return KVL_PROGRAM_VERSION;
}

bool Application::moreThanOneInstanceAllowed()
{
    return ! SingleInstance::prepareFrameworkHandover();
}

void Application::initialise (const juce::String&)
{
    // First, before any thread of ours starts, so that all of them leave these signals to it.
    // A signal is a demand, not a request: it ends the program as before.
    terminationSignals = std::make_unique<TerminationSignals> ([this] { quit(); });

    singleInstance = std::make_unique<SingleInstance> (getApplicationName(),
                                                       [this] { anotherInstanceStarted ({}); });

    if (singleInstance->anotherIsRunning())
    {
        // End without a window; the running one comes to the front.
        singleInstance->notifyPrimary();
        setApplicationReturnValue (0);
        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow>();
}

void Application::shutdown()
{
    mainWindow.reset();
    singleInstance.reset();
    terminationSignals.reset();
}

void Application::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr && mainWindow->isVisible())
        mainWindow->toFront (true);
}

void Application::systemRequestedQuit()
{
    // JUCE answers WM_QUERYENDSESSION with whether this quit: a refusal keeps
    // the session (and the transfer) going, and Windows shows the reason.
    if (mainWindow != nullptr && mainWindow->closeWouldCutTransfer())
        return;

    quit();
}
