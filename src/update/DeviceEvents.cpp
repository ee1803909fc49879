// The engine's side of the device events: a removal during an update
// cancels it and stops the worker; an input report becomes the worker's reply.
#include "UpdateEngine.h"

#include <algorithm>
#include <cstring>

void UpdateEngine::handleDeviceRemoved()
{
    if (! updateStatus.cancelIfUnderWay())
        return;

    // The pause gives a reply already on its way time to land before the
    // worker is woken.
    wait (100);
    replyEvent.signal();

    if (isThreadRunning())
        stopThread (5000);

    const juce::ScopedLock lock (stateLock);
    triggerAsyncUpdate();
}

void UpdateEngine::handleDeviceArrived()
{
}

void UpdateEngine::handleInputReport (int)
{
    if (hidCtrl == nullptr)
        return;

    const int length = std::clamp (hidCtrl->getReportLength(), 0, protocol::reportSize);
    if (length == 0)
        return;

    {
        const juce::ScopedLock lock (replyLock);
        std::memcpy (arrivedReport, hidCtrl->getReportBuffer(), (size_t) length);
    }
    hidCtrl->clearReport();

    if (isThreadRunning())
        replyEvent.signal();
}
