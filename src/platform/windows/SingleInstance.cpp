// Windows: JUCE finds the running instance by the application name and hands
// it the second start; nothing is left for this class to do after that.
#include "SingleInstance.h"

#include <windows.h>

bool SingleInstance::prepareFrameworkHandover()
{
    // The running instance may then take the foreground when it is told.
    AllowSetForegroundWindow (ASFW_ANY);
    return true;
}

SingleInstance::SingleInstance (const juce::String&, std::function<void()> callback)
    : onAnotherStart (std::move (callback))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::notifyPrimary() const
{
    return false;
}

void SingleInstance::acceptPending()
{
}
