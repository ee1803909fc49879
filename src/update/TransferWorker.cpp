// The engine's worker "UpdatingThread": a loop over the status word that
// queries the device, waits for the user's confirmation, writes every region
// block by block and finishes the device.
#include "UpdateEngine.h"
#include "ReportProtocol.h"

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

bool UpdateEngine::computeTotalBytes()
{
    for (const auto& region : regions)
        if (region.state == regionToWrite)
            totalBytes += region.size;

    if (totalBytes > 0)
        return true;

    updateStatus.setStatus (errProtocol);
    return false;
}

void UpdateEngine::run()
{
    int waitTime = shortWaitMs;

    // One chunk exchange of a block's walk: false when the walk must stop.
    // Refused chunks mark the update failed but the rest of the block still goes out.
    const auto sendChunk = [this]
    {
        // A missing reply ends the update as one, even after a refused chunk.
        if (! sendAndWait())
        {
            updateStatus.setStatus (errNoReply);
            return false;
        }

        if (threadShouldExit())
            return false;

        if (inputReport[1] != protocol::replyOk)
            updateStatus.setStatus (errProtocol);

        return true;
    };

    while (! threadShouldExit())
    {
        requestRefresh();

        // On the ready screen nothing changes until Start or a stop request,
        // and both wake the thread, so it sleeps instead of turning each millisecond.
        wait (updateStatus.get() == statusReady ? -1 : waitTime);

        auto& region = regions[(size_t) juce::jlimit (0, numRegions - 1, currentRegion.load())];

        switch (updateStatus.get())
        {
            case statusIdle:
                if (queriesOnly)
                {
                    // The device's own facts and nothing more: the status stays where it is.
                    if (queryDeviceState() && queryDeviceInfo())
                    {
                        deviceFactsRead = true;
                        requestRefresh();
                        signalThreadShouldExit();
                    }
                }
                else if (queryDeviceState() && computeTotalBytes())
                {
                    updateStatus.setStatus (statusReady);
                }
                break;

            case statusReady:
                break;

            case statusBegin:
            {
                for (int index = 0; index < numRegions; ++index)
                {
                    if (regions[(size_t) index].state == regionToWrite)
                    {
                        currentRegion = index;
                        break;
                    }
                }

                protocol::buildBeginUpdate (outputReport, regions[(size_t) currentRegion].targetId, currentRegion);

                if (exchange() == Exchange::answered)
                    updateStatus.setStatus (inputReport[1] == protocol::replyOk ? statusBlockStart : errProtocol);
                break;
            }

            case statusBlockStart:
                if (region.state != regionToWrite)
                {
                    if (currentRegion < numRegions - 1)
                        ++currentRegion;
                    else
                        updateStatus.setStatus (statusDone);
                    break;
                }

                protocol::buildBlockStart (outputReport, region.targetId,
                                           (std::uint32_t) (region.deviceAddress + regionBytesSent),
                                           (std::uint32_t) std::min<juce::int64> (region.size - regionBytesSent, protocol::blockSize));

                if (exchange() == Exchange::answered)
                    updateStatus.setStatus (inputReport[1] == protocol::replyOk ? statusBlockData : errProtocol);
                break;

            case statusBlockData:
            {
                const auto length = std::min<juce::int64> (region.size - regionBytesSent, protocol::blockSize);
                // Sent from the bytes the package check passed, never read again:
                // a file changed since the check cannot reach the device.
                const auto* block = checkedBlock (region, regionBlockOffset + region.fileOffset, length);

                if (block == nullptr)
                {
                    updateStatus.setStatus (errFileOpen);
                    break;
                }

                const double start = progress.load();
                juce::int64 remaining = length;

                for (juce::int64 i = 0; i < length; i += protocol::chunkSize, remaining -= protocol::chunkSize)
                {
                    progress = start + (double) i / (double) totalBytes;
                    markProgress();

                    if (i + protocol::chunkSize < length)
                    {
                        protocol::buildData (outputReport, region.targetId, block + i, protocol::chunkSize);
                        regionBytesSent += protocol::chunkSize;

                        if (! sendChunk())
                            break;
                    }
                    else
                    {
                        regionBytesSent += remaining;
                        protocol::buildLastChunkLength (outputReport, region.targetId, (std::uint8_t) remaining);

                        if (! sendChunk())
                            break;

                        protocol::buildData (outputReport, region.targetId, block + i, (size_t) remaining);
                        sendChunk();
                    }
                }

                if (updateStatus.get() == statusBlockData)
                {
                    blockChecksum = protocol::byteSum (block, (size_t) length);
                    updateStatus.setStatus (statusBlockChecksum);
                }
                break;
            }

            case statusBlockChecksum:
                protocol::buildBlockChecksum (outputReport, region.targetId, blockChecksum);

                if (exchange() != Exchange::answered)
                    break;

                if (inputReport[1] == protocol::replyOk)
                {
                    waitTime = pollWaitMs.load();
                    updateStatus.setStatus (statusBlockStatus);
                }
                else
                {
                    updateStatus.setStatus (inputReport[1] == protocol::replyError && inputReport[2] == 2
                                                ? errDevice2 : errProtocol);
                }
                break;

            case statusBlockStatus:
            {
                protocol::buildBlockStatus (outputReport, region.targetId);

                if (exchange() != Exchange::answered)
                    break;

                const auto reply = inputReport[1];

                if (reply == protocol::replyBusy || reply == protocol::replyBusyWriting)
                    break;   // asked again at the next turn

                if (reply == protocol::replyError)
                {
                    updateStatus.setStatus (inputReport[2] == 3 ? errDevice3
                                          : inputReport[2] == 4 ? errDevice4 : errProtocol);
                    break;
                }

                if (reply != protocol::replyBlockWritten)
                {
                    updateStatus.setStatus (errProtocol);
                    break;
                }

                waitTime = shortWaitMs;
                const auto next = (juce::int64) regionBlockOffset + protocol::blockSize;

                if (next < region.size)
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
                break;
            }

            default:
                // An error left by someone else; a cancel stays as it is.
                updateStatus.setStatus (errProtocol);
                break;
        }

        const int status = updateStatus.get();

        if (status == statusDone)
        {
            progress = 1.0;
            protocol::buildFinish (outputReport);

            if (hidCtrl != nullptr && hidCtrl->isConnected())
                hidCtrl->write (outputReport);

            requestRefresh();
            signalThreadShouldExit();
        }
        else if (isError (status))
        {
            requestRefresh();
            signalThreadShouldExit();
        }
    }
}
