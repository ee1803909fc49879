#include "RepaintFallback.h"

#include <windows.h>

namespace
{
// Wine's ntdll exports this; Windows' never does.
bool runningUnderWine()
{
    const auto ntdll = GetModuleHandleA ("ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}
}

RepaintFallback::RepaintFallback()
{
    if (runningUnderWine())
        startTimer (15);
}

RepaintFallback::~RepaintFallback()
{
    stopTimer();
}

void RepaintFallback::timerCallback()
{
    // Popups (the language list) are windows of their own.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
