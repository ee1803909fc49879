#include "Application.h"

bool Application::moreThanOneInstanceAllowed()
{
    // JUCE's own lock ends a second instance but cannot tell the first one on
    // Linux, so the handover runs over a private socket before JUCE decides.
    SingleInstance::notifyRunningInstance (getApplicationName());
    return false;
}

void Application::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow>();

    singleInstance = std::make_unique<SingleInstance> (getApplicationName(),
                                                       [this] { anotherInstanceStarted ({}); });
}

void Application::shutdown()
{
    singleInstance.reset();
    mainWindow.reset();
}

void Application::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr && mainWindow->isVisible())
        mainWindow->toFront (true);
}
