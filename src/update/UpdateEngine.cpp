// The engine's life, its commands and its state: construction and teardown,
// OK and Start, the close path and the rule that keeps a close from cutting a
// transfer, and what the front ends read.
#include "UpdateEngine.h"

#include <algorithm>

UpdateEngine::UpdateEngine()
    : juce::Thread ("UpdatingThread")
{
    for (auto& region : regions)
    {
        region.state = regionAbsent;
        region.size = 0;
        region.fileOffset = 0;
        region.deviceAddress = 0;
    }

    hidCtrl = std::make_unique<HidCtrl>();
    hidCtrl->open (this);

    packageFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

UpdateEngine::~UpdateEngine()
{
    // A quit that bypassed the close path may leave the worker running; it
    // writes through hidCtrl, so it must end before the controller closes.
    stopWorker();
    cancelPendingUpdate();

    if (hidCtrl != nullptr)
        hidCtrl->close();
    hidCtrl.reset();
}

void UpdateEngine::startScan()
{
    startQueries (true);
}

void UpdateEngine::startDeviceQueries()
{
    startQueries (false);
}

void UpdateEngine::startQueries (bool withScan)
{
    // While the worker's first queries run, a second scan would rewrite
    // the region table under it.
    if (closed || updateStatus.get() != statusIdle || isThreadRunning())
        return;

    queriesOnly = ! withScan;

    if (withScan)
        scanUpdateFiles();

    if (! isFileError (updateStatus.get()))
    {
        if (isDeviceConnected())
            startWorker();
        else
            updateStatus.setStatus (errNotConnected);
    }

    listeners.call ([] (Listener& l) { l.updateEngineChanged(); });
}

void UpdateEngine::startTransfer()
{
    if (closed || updateStatus.get() != statusReady)
        return;

    // The worker, woken here, goes on at once and asks for the refreshes itself.
    markProgress();
    updateStatus.setDirect (statusBegin);
    notify();
}

void UpdateEngine::startWorker()
{
    replyEvent.reset();
    startThread();
}

void UpdateEngine::close()
{
    stopWorker();
    closed = true;
}

bool UpdateEngine::closeWouldCutTransfer() const
{
    const int status = updateStatus.get();

    if (closed || ! isWritingDevice (status))
        return false;

    // The worker may mark progress between our two reads, so the mark can
    // be a little newer than "now": read the mark first and take the signed
    // difference, which stays right across the counter's wrap as well.
    const auto lastProgress = lastProgressMs.load();
    const auto sinceProgress = (juce::int32) (juce::Time::getMillisecondCounter() - lastProgress);
    return sinceProgress < stallLimitMs.load();
}

void UpdateEngine::stopWorker()
{
    {
        const juce::ScopedLock lock (replyLock);
        std::fill (std::begin (arrivedReport), std::end (arrivedReport), std::uint8_t { 0 });
    }

    // The exit flag goes up before the wake-up: a worker that wakes, or is
    // between two reports, must not start another 10 s reply wait that only
    // the message thread (busy stopping it) could end.
    signalThreadShouldExit();

    // A worker blocked in a reply wait wakes at once and finds an all-zero reply.
    replyEvent.signal();

    if (isThreadRunning())
        stopThread (5000);
}

UpdateEngine::Facts UpdateEngine::getFacts() const
{
    // The worker writes the version texts inside the same lock.
    const juce::ScopedLock lock (stateLock);

    Facts facts;
    facts.status = updateStatus.get();
    facts.packageFlags = packageFlags;
    facts.deviceVersion = deviceVersion;
    facts.fileVersion = fileVersion;
    facts.deviceDateCode = deviceDateCode;
    facts.fileDateCode = fileDateCode;
    return facts;
}

void UpdateEngine::setFactsDirect (const Facts& facts)
{
    const juce::ScopedLock lock (stateLock);
    updateStatus.setDirect (facts.status);
    packageFlags = facts.packageFlags;
    deviceVersion = facts.deviceVersion;
    fileVersion = facts.fileVersion;
    deviceDateCode = facts.deviceDateCode;
    fileDateCode = facts.fileDateCode;
}

UpdateEngine::TransferPosition UpdateEngine::getTransferPosition() const noexcept
{
    return { currentRegion.load(), (juce::int64) regionBlockOffset.load(), lastCommand.load() };
}

std::vector<UpdateEngine::CheckedFile> UpdateEngine::getCheckedFiles() const
{
    const juce::ScopedLock lock (stateLock);
    return checkedFiles;
}

juce::String UpdateEngine::getDeviceVersion() const
{
    const juce::ScopedLock lock (stateLock);
    return deviceVersion;
}

void UpdateEngine::requestRefresh()
{
    const juce::ScopedLock lock (stateLock);
    triggerAsyncUpdate();
}

void UpdateEngine::handleAsyncUpdate()
{
    listeners.call ([] (Listener& l) { l.updateEngineChanged(); });
}
