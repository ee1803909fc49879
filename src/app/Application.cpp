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
    terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });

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

    repaintFallback = std::make_unique<RepaintFallback>();
    mainWindow = std::make_unique<MainWindow>();
}

void Application::shutdown()
{
    mainWindow.reset();
    repaintFallback.reset();
    singleInstance.reset();
    terminationSignals.reset();
}

void Application::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr && mainWindow->isVisible())
        mainWindow->toFront (true);
}
