// The engine's life and commands, the rule that keeps a close from cutting a
// transfer, the worker's loop with one step per status, and what the
// listeners are told.
#include "UpdateEngine.h"

#include <algorithm>

namespace
{
constexpr int shortWaitMs = 1;

/** The block's bytes inside the region's checked image, or null when the
    region has none that reach that far (then nothing can be sent). */
const std::uint8_t* checkedBlock (const UpdateRegion& region, juce::int64 offset, juce::int64 length)
{
    if (region.bytes == nullptr || offset < 0 || length < 0
        || offset + length > (juce::int64) region.bytes->size())
        return nullptr;

    return region.bytes->data() + offset;
}
}

UpdateEngine::UpdateEngine()
    : UpdateEngine (nullptr, -1)
{
}

UpdateEngine::UpdateEngine (DeviceBench& bench, int deviceNumber)
    : UpdateEngine (&bench, deviceNumber)
{
}

UpdateEngine::UpdateEngine (DeviceBench* bench, int deviceNumber)
    : juce::Thread ("UpdatingThread")
{
    if (bench != nullptr)
        conversation.openUnit (*this, *bench, deviceNumber);
    else
        conversation.open (*this);

    packageFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

UpdateEngine::~UpdateEngine()
{
    // A quit that bypassed the close path may leave the worker running; it
    // writes through the device link, so it must end before the link closes.
    stopWorker();
    cancelPendingUpdate();
    conversation.close();
}

// Commands

void UpdateEngine::startWithPackage (const package::CheckedPackage& checked)
{
    startQueries (&checked);
}

void UpdateEngine::startDeviceQueries()
{
    startQueries (nullptr);
}

bool UpdateEngine::mayStartQueries() const
{
    // While the worker's first queries run, a second package would rewrite
    // the region table under it.
    return ! closed && updateStatus.get() == statusIdle && ! isThreadRunning();
}

void UpdateEngine::startQueries (const package::CheckedPackage* checked)
{
    if (! mayStartQueries())
        return;

    queriesOnly = checked == nullptr;

    if (checked != nullptr)
        takePackage (*checked);

    const int scanStatus = updateStatus.get();

    if (! isFileError (scanStatus))
    {
        if (isDeviceConnected() && (checked == nullptr || ! writerClaim || writerClaim()))
            startWorker();
        else
            updateStatus.setStatus (errNotConnected);
    }

    if (checked != nullptr)
        listeners.call ([scanStatus] (Listener& l) { l.packageScanned (scanStatus); });

    handleAsyncUpdate();
}

void UpdateEngine::takePackage (const package::CheckedPackage& checked)
{
    // A copy of the table, sharing the checked bytes: the worker marks this
    // engine's regions, and what it sends is what the check passed.
    const auto& found = checked.package;

    // Each file once: the four regions of a main image share one.
    std::vector<CheckedFile> files;
    for (const auto& region : found.regions)
        if (region.bytes != nullptr
            && std::none_of (files.begin(), files.end(), [&] (const auto& f) { return f.bytes == region.bytes; }))
            files.push_back ({ region.file, region.bytes });

    {
        const juce::ScopedLock lock (stateLock);
        scanned = found;
        checkedFiles = std::move (files);
    }

    if (checked.status != 0)
        updateStatus.setStatus (checked.status);
}

void UpdateEngine::startTransfer()
{
    if (closed || updateStatus.get() != statusReady)
        return;

    // The worker, woken here, goes on at once and tells of the change itself.
    markProgress();
    updateStatus.setDirect (statusBegin);
    notify();
}

void UpdateEngine::startWorker()
{
    conversation.clearWake();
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
    // The exit flag goes up before the wake-up: a worker that wakes, or is
    // between two reports, must not start another 10 s reply wait that only
    // the message thread (busy stopping it) could end.
    signalThreadShouldExit();

    // A worker blocked in a reply wait wakes at once and finds an all-zero reply.
    conversation.wakeWithEmptyReply();

    if (isThreadRunning())
        stopThread (5000);
}

// State

UpdateEngine::Facts UpdateEngine::getFacts() const
{
    // The worker writes the version texts inside the same lock.
    const juce::ScopedLock lock (stateLock);

    Facts facts;
    facts.status = updateStatus.get();
    facts.packageFlags = scanned.packageFlags;
    facts.deviceVersion = deviceVersion;
    facts.fileVersion = scanned.fileVersion;
    facts.deviceDateCode = deviceDateCode;
    facts.fileDateCode = scanned.fileDateCode;
    return facts;
}

UpdateEngine::TransferPosition UpdateEngine::getTransferPosition() const noexcept
{
    return { currentRegion.load(), (juce::int64) regionBlockOffset.load(), conversation.lastCommand() };
}

std::vector<UpdateEngine::CheckedFile> UpdateEngine::getCheckedFiles() const
{
    const juce::ScopedLock lock (stateLock);
    return checkedFiles;
}

juce::Array<juce::File> UpdateEngine::getFilesFound() const
{
    const juce::ScopedLock lock (stateLock);
    return scanned.filesFound;
}

// The worker

void UpdateEngine::run()
{
    // What the last refresh request was for: a turn that changed neither the
    // status nor the region has nothing new to tell, and posting for it
    // would only wake the message thread.
    int refreshedStatus = -1;
    int refreshedRegion = -1;

    while (! threadShouldExit())
    {
        const int turnStatus = updateStatus.get();
        const int turnRegion = currentRegion.load();

        if (turnStatus != refreshedStatus || turnRegion != refreshedRegion)
        {
            refreshedStatus = turnStatus;
            refreshedRegion = turnRegion;
            requestRefresh();
        }

        // On the ready screen nothing changes until Start or a stop request,
        // and both wake the thread, so it sleeps instead of turning each millisecond.
        const int status = updateStatus.get();
        wait (status == statusReady ? -1 : status == statusBlockStatus ? pollWaitMs.load() : shortWaitMs);

        switch (updateStatus.get())
        {
            case statusIdle:          askDevice(); break;
            case statusReady:         break;
            case statusBegin:         beginUpdate(); break;
            case statusBlockStart:    startBlock(); break;
            case statusBlockData:     sendBlockData(); break;
            case statusBlockChecksum: sendBlockChecksum(); break;
            case statusBlockStatus:   pollBlockStatus(); break;
            // An error left by someone else; a cancel stays as it is.
            default:                  updateStatus.setStatus (errProtocol); break;
        }

        const int reached = updateStatus.get();

        if (reached == statusDone)
            finishUpdate();

        if (reached == statusDone || isError (reached))
            signalThreadShouldExit();
    }

    requestRefresh (changeWorkerEnded);
}

UpdateRegion& UpdateEngine::region() noexcept
{
    return scanned.regions[(size_t) juce::jlimit (0, numRegions - 1, currentRegion.load())];
}

DeviceConversation::Outcome UpdateEngine::converse()
{
    const auto outcome = conversation.exchange ([this] { return threadShouldExit() || updateStatus.get() == errCancelled; },
                                                replyTimeoutMs.load());

    // The close path wakes the wait with an empty reply: that is the user's
    // stop, not a fault of the device, and nothing that came is judged.
    if (threadShouldExit())
    {
        stoppedInReplyWait = outcome != DeviceConversation::Outcome::stopped;
        return DeviceConversation::Outcome::stopped;
    }

    if (outcome == DeviceConversation::Outcome::noReply)
        updateStatus.setStatus (errNoReply);
    else if (outcome == DeviceConversation::Outcome::misdirected)
        updateStatus.setStatus (errProtocol);

    return outcome;
}

UpdateEngine::Exchange UpdateEngine::exchange()
{
    return converse() == DeviceConversation::Outcome::replied ? Exchange::answered : Exchange::failed;
}

void UpdateEngine::askDevice()
{
    if (queriesOnly)
    {
        // The device's own facts and nothing more: the status stays where it is.
        if (queryDeviceState() && queryDeviceInfo())
        {
            deviceFactsRead = true;
            requestRefresh (changeDeviceAnswered);
            signalThreadShouldExit();
        }
    }
    else if (queryDeviceState() && computeTotalBytes())
    {
        updateStatus.setStatus (statusReady);
        requestRefresh (changeDeviceAnswered);
    }
}

bool UpdateEngine::queryDeviceState()
{
    protocol::buildStateQuery (conversation.request());

    if (exchange() != Exchange::answered)
        return false;

    if (reply().is (protocol::replyOk))
    {
        if (package::isMainPackage (scanned.packageFlags))
            return queryDeviceInfo();

        for (const auto& dsp : package::dspImages)
            if ((scanned.packageFlags & dsp.packageFlag) != 0)
                scanned.regions[(size_t) dsp.layout.index].state = regionToWrite;

        return true;
    }

    updateStatus.setStatus (reply().is (protocol::replyError)
                                ? statusForDeviceError (protocol::cmdStateQuery, reply().errorNumber())
                                : errProtocol);
    return false;
}

bool UpdateEngine::queryDeviceInfo()
{
    protocol::buildInfoQuery (conversation.request());

    if (exchange() != Exchange::answered)
        return false;

    if (! reply().is (protocol::replyInfo))
    {
        updateStatus.setStatus (errProtocol);
        return false;
    }

    const auto dateCode = reply().dateCode();
    const bool dateCodeValid = package::isDateCodeValid (dateCode);
    const auto version = reply().version();

    {
        // The front ends read the device's facts inside the same lock. A
        // version is taken only beside a date code that is one.
        const juce::ScopedLock lock (stateLock);
        deviceDateCode = dateCode;
        if (dateCodeValid)
            deviceVersion = version;
    }

    // A device that cannot say which firmware it runs is not updated blind.
    if (! dateCodeValid || ! package::isVersionTextValid (version))
    {
        updateStatus.setStatus (errDeviceInfo);
        return false;
    }

    auto& regions = scanned.regions;

    // The same firmware is already there: skip region 0 and send only the
    // first 4 KiB of the information block.
    if (dateCode == scanned.fileDateCode)
    {
        regions[0].state = regionUpToDate;
        regions[3].size = package::infoBlockShortSize;
    }
    else
    {
        regions[0].state = regionToWrite;
    }

    for (int index = 1; index <= 3; ++index)
        regions[(size_t) index].state = regionToWrite;

    return true;
}

bool UpdateEngine::computeTotalBytes()
{
    for (const auto& r : scanned.regions)
        if (r.state == regionToWrite)
            totalBytes += r.size;

    if (totalBytes > 0)
        return true;

    updateStatus.setStatus (errProtocol);
    return false;
}

void UpdateEngine::beginUpdate()
{
    for (int index = 0; index < numRegions; ++index)
    {
        if (scanned.regions[(size_t) index].state == regionToWrite)
        {
            currentRegion = index;
            break;
        }
    }

    protocol::buildBeginUpdate (conversation.request(), region().targetId, currentRegion);

    if (exchange() == Exchange::answered)
        updateStatus.setStatus (reply().is (protocol::replyOk) ? statusBlockStart : errProtocol);
}

void UpdateEngine::startBlock()
{
    auto& r = region();

    if (r.state != regionToWrite)
    {
        if (currentRegion < numRegions - 1)
            ++currentRegion;
        else
            updateStatus.setStatus (statusDone);
        return;
    }

    protocol::buildBlockStart (conversation.request(), r.targetId,
                               (std::uint32_t) (r.deviceAddress + regionBytesSent),
                               (std::uint32_t) std::min<juce::int64> (r.size - regionBytesSent, protocol::blockSize));

    if (exchange() == Exchange::answered)
        updateStatus.setStatus (reply().is (protocol::replyOk) ? statusBlockData : errProtocol);
}

bool UpdateEngine::sendChunk()
{
    // A missing reply ends the update as one, even after a refused chunk.
    const auto outcome = converse();

    if (outcome == DeviceConversation::Outcome::noReply || outcome == DeviceConversation::Outcome::stopped
        || threadShouldExit())
        return false;

    // Refused chunks mark the update failed but the rest of the block still goes out.
    if (! reply().is (protocol::replyOk))
        updateStatus.setStatus (errProtocol);

    return true;
}

void UpdateEngine::sendBlockData()
{
    auto& r = region();
    const auto length = std::min<juce::int64> (r.size - regionBytesSent, protocol::blockSize);
    // Sent from the bytes the package check passed, never read again:
    // a file changed since the check cannot reach the device.
    const auto* block = checkedBlock (r, regionBlockOffset + r.fileOffset, length);

    if (block == nullptr)
    {
        updateStatus.setStatus (errFileOpen);
        return;
    }

    const double start = progress.load();
    juce::int64 remaining = length;
    auto* request = conversation.request();

    for (juce::int64 i = 0; i < length; i += protocol::chunkSize, remaining -= protocol::chunkSize)
    {
        progress = start + (double) i / (double) totalBytes;
        markProgress();

        if (i + protocol::chunkSize < length)
        {
            protocol::buildData (request, r.targetId, block + i, protocol::chunkSize);
            regionBytesSent += protocol::chunkSize;

            if (! sendChunk())
                break;
        }
        else
        {
            regionBytesSent += remaining;
            protocol::buildLastChunkLength (request, r.targetId, (std::uint8_t) remaining);

            if (! sendChunk())
                break;

            protocol::buildData (request, r.targetId, block + i, (size_t) remaining);
            sendChunk();
        }
    }

    if (updateStatus.get() == statusBlockData && ! threadShouldExit())
    {
        blockChecksum = protocol::byteSum (block, (size_t) length);
        updateStatus.setStatus (statusBlockChecksum);
    }
}

void UpdateEngine::sendBlockChecksum()
{
    protocol::buildBlockChecksum (conversation.request(), region().targetId, blockChecksum);

    if (exchange() != Exchange::answered)
        return;

    if (reply().is (protocol::replyOk))
        updateStatus.setStatus (statusBlockStatus);
    else
        updateStatus.setStatus (reply().is (protocol::replyError)
                                    ? statusForDeviceError (protocol::cmdBlockChecksum, reply().errorNumber())
                                    : errProtocol);
}

void UpdateEngine::pollBlockStatus()
{
    auto& r = region();
    protocol::buildBlockStatus (conversation.request(), r.targetId);

    if (exchange() != Exchange::answered)
        return;

    // A device that answers "busy" is writing the block: that is progress,
    // and a close must not cut it, however long the block takes.
    if (reply().is (protocol::replyBusy) || reply().is (protocol::replyBusyWriting))
    {
        markProgress();
        return;   // asked again at the next turn
    }

    if (reply().is (protocol::replyError))
    {
        updateStatus.setStatus (statusForDeviceError (protocol::cmdBlockStatus, reply().errorNumber()));
        return;
    }

    if (! reply().is (protocol::replyBlockWritten))
    {
        updateStatus.setStatus (errProtocol);
        return;
    }

    const auto next = (juce::int64) regionBlockOffset + protocol::blockSize;

    if (next < r.size)
    {
        regionBlockOffset = (int) next;
        updateStatus.setStatus (statusBlockStart);
    }
    else if (currentRegion < numRegions - 1)
    {
        ++currentRegion;
        regionBytesSent = 0;
        regionBlockOffset = 0;
        updateStatus.setStatus (statusBlockStart);
    }
    else
    {
        updateStatus.setStatus (statusDone);
    }
}

void UpdateEngine::finishUpdate()
{
    progress = 1.0;
    protocol::buildFinish (conversation.request());
    conversation.sendWithoutReply();
}

// What the listeners hear

void UpdateEngine::requestRefresh (int changes)
{
    if (changes != 0)
        pendingChanges |= changes;

    const juce::ScopedLock lock (stateLock);
    triggerAsyncUpdate();
}

void UpdateEngine::handleAsyncUpdate()
{
    const int changes = pendingChanges.exchange (0);

    if ((changes & changeDeviceAnswered) != 0)
        listeners.call ([] (Listener& l) { l.deviceAnswered(); });

    const int status = updateStatus.get();

    if (status != toldStatus)
    {
        toldStatus = status;
        listeners.call ([status] (Listener& l) { l.statusChanged (status); });
    }

    // The worker steps over the regions it does not write on its way to the end.
    const int regionIndex = currentRegion.load();

    if (isTransferStep (status) && regionIndex != toldRegion
        && scanned.regions[(size_t) regionIndex].state == regionToWrite)
    {
        toldRegion = regionIndex;
        listeners.call ([regionIndex] (Listener& l) { l.regionChanged (regionIndex); });
    }

    if ((changes & changeWorkerEnded) != 0)
        listeners.call ([] (Listener& l) { l.workerEnded(); });
}

// Device events

void UpdateEngine::handleDeviceRemoved()
{
    if (! updateStatus.cancelIfUnderWay())
        return;

    // The pause gives a reply already on its way time to land before the
    // worker is woken.
    wait (100);
    conversation.wake();

    if (isThreadRunning())
        stopThread (5000);

    requestRefresh();
}

// A device plugged in after the start waits for the user's Start; the link
// has marked it connected already.
void UpdateEngine::handleDeviceArrived()
{
}

void UpdateEngine::handleInputReport (int)
{
    conversation.takeArrivedReport (isThreadRunning());
}
