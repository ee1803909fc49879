// The exchange of one report for its reply, and the two device queries that
// decide what is written.
#include "UpdateEngine.h"
#include "PackageFiles.h"
#include "ReportProtocol.h"

#include <algorithm>

namespace
{
std::uint32_t readBigEndian32 (const std::uint8_t* bytes)
{
    return (std::uint32_t (bytes[0]) << 24) | (std::uint32_t (bytes[1]) << 16)
         | (std::uint32_t (bytes[2]) << 8) | std::uint32_t (bytes[3]);
}
}

UpdateEngine::Exchange UpdateEngine::exchange()
{
    if (! sendAndWait())
    {
        updateStatus.setStatus (errNoReply);
        return Exchange::noReply;
    }

    return isError (updateStatus.get()) ? Exchange::failed : Exchange::answered;
}

bool UpdateEngine::sendAndWait()
{
    if (threadShouldExit() || updateStatus.get() == errCancelled)
        return true;

    // A reply that came late or twice must not pass for the answer to this
    // report: only what arrives after the send wakes the wait below.
    replyEvent.reset();

    lastCommand = outputReport[1];

    // Without a device nothing goes out, and the wait runs all the same.
    if (hidCtrl != nullptr)
        hidCtrl->write (outputReport);

    if (! replyEvent.wait (replyTimeoutMs.load()))
        return false;

    replyEvent.reset();

    {
        const juce::ScopedLock lock (replyLock);
        std::copy (std::begin (arrivedReport), std::end (arrivedReport), std::begin (inputReport));
    }

    if (inputReport[0] != outputReport[0]
        || (inputReport[1] == protocol::replyError && inputReport[2] == protocol::deviceErrorProtocol))
        updateStatus.setStatus (errProtocol);

    return true;
}

bool UpdateEngine::queryDeviceState()
{
    protocol::buildStateQuery (outputReport);

    if (exchange() != Exchange::answered)
        return false;

    switch (inputReport[1])
    {
        case protocol::replyOk:
            if (packageFlags == package::mainPackageFlag)
                return queryDeviceInfo();

            for (const auto& dsp : package::dspImages)
                if ((packageFlags & dsp.packageFlag) != 0)
                    regions[(size_t) dsp.layout.index].state = regionToWrite;

            return true;

        case protocol::replyError:
            switch (inputReport[2])
            {
                case 1:  updateStatus.setStatus (errDevice1); break;
                case 2:  updateStatus.setStatus (errDevice2); break;
                case 3:  updateStatus.setStatus (errDevice3); break;
                case 4:  updateStatus.setStatus (errDevice4); break;
                default: updateStatus.setStatus (errProtocol); break;
            }
            return false;

        default:
            updateStatus.setStatus (errProtocol);
            return false;
    }
}

bool UpdateEngine::queryDeviceInfo()
{
    protocol::buildInfoQuery (outputReport);

    if (exchange() != Exchange::answered)
        return false;

    if (inputReport[1] != protocol::replyInfo)
    {
        updateStatus.setStatus (errProtocol);
        return false;
    }

    const auto dateCode = readBigEndian32 (inputReport + 2);

    {
        // The front ends read the device's facts inside the same lock.
        const juce::ScopedLock lock (stateLock);
        deviceDateCode = dateCode;
    }

    if (! package::isDateCodeValid (dateCode))
    {
        updateStatus.setStatus (errDeviceInfo);
        return false;
    }

    // The same firmware is already there: skip region 0 and send only the
    // first 4 KiB of the information block.
    if (dateCode == fileDateCode)
    {
        regions[0].state = regionUpToDate;
        regions[3].size = package::infoBlockShortSize;
    }
    else
    {
        regions[0].state = regionToWrite;
    }

    const std::uint8_t* versionBytes = inputReport + 7;
    const bool blank = versionBytes[0] == 0xFF && versionBytes[1] == 0xFF
                    && versionBytes[2] == 0xFF && versionBytes[3] == 0xFF;
    const auto version = blank ? juce::String ("0.00") : package::versionTextFromBytes (versionBytes);

    {
        const juce::ScopedLock lock (stateLock);
        deviceVersion = version;
    }

    // A device that cannot say which version it runs is not updated blind.
    if (! package::isVersionTextValid (version))
    {
        updateStatus.setStatus (errDeviceInfo);
        return false;
    }

    for (int index = 1; index <= 3; ++index)
        regions[(size_t) index].state = regionToWrite;

    return true;
}
