#include "DeviceConversation.h"

#include "ByteOrder.h"
#include "PackageFiles.h"
#include "status/UpdateStatus.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr unsigned answers (protocol::Command command) { return 1u << command; }

struct DeviceError
{
    std::uint8_t number;
    int status;
    unsigned requests;   // the requests it may answer, one bit per command
};

// Error 5 says the request itself was malformed; it is a protocol fault
// whatever was asked, as is any error not listed for its request.
constexpr DeviceError deviceErrors[] = {
    { 1, errDevice1, answers (protocol::cmdStateQuery) },
    { 2, errDevice2, answers (protocol::cmdStateQuery) | answers (protocol::cmdBlockChecksum) },
    { 3, errDevice3, answers (protocol::cmdStateQuery) | answers (protocol::cmdBlockStatus) },
    { 4, errDevice4, answers (protocol::cmdStateQuery) | answers (protocol::cmdBlockStatus) },
};
}

int statusForDeviceError (std::uint8_t command, std::uint8_t errorNumber)
{
    for (const auto& error : deviceErrors)
        if (error.number == errorNumber && command < 32 && (error.requests & (1u << command)) != 0)
            return error.status;

    return errProtocol;
}

std::uint32_t DeviceConversation::Reply::dateCode() const noexcept
{
    return byteorder::readBigEndian32 (bytes + 2);
}

juce::String DeviceConversation::Reply::version() const
{
    const std::uint8_t* versionBytes = bytes + 7;
    const bool blank = std::all_of (versionBytes, versionBytes + 4, [] (std::uint8_t b) { return b == 0xFF; });
    return blank ? juce::String ("0.00") : package::versionTextFromBytes (versionBytes);
}

DeviceConversation::DeviceConversation() = default;

DeviceConversation::~DeviceConversation()
{
    close();
}

void DeviceConversation::open (HidHandler& handler)
{
    hidCtrl = std::make_unique<HidCtrl>();
    hidCtrl->open (&handler);
}

void DeviceConversation::openUnit (HidHandler& handler, DeviceBench& bench, int number)
{
    hidCtrl = std::make_unique<HidCtrl>();
    hidCtrl->openUnit (&handler, bench, number);
}

int DeviceConversation::deviceNumber() const noexcept
{
    return hidCtrl != nullptr ? hidCtrl->getDeviceNumber() : -1;
}

void DeviceConversation::close()
{
    if (hidCtrl != nullptr)
        hidCtrl->close();
    hidCtrl.reset();
}

bool DeviceConversation::isConnected() const noexcept
{
    return hidCtrl != nullptr && hidCtrl->isConnected();
}

DeviceConversation::Outcome DeviceConversation::exchange (const std::function<bool()>& shouldStop, int timeoutMs)
{
    // Armed first: a reply that came late or twice must not pass for the
    // answer to this report, and a stop that lands from here on either is
    // seen below or leaves the event signalled, so the wait cannot miss it.
    replyEvent.reset();

    if (shouldStop())
        return Outcome::stopped;

    if (beforeSend)
        beforeSend();

    lastSentCommand = outputReport[1];

    // Without a device nothing goes out, and the wait runs all the same.
    if (hidCtrl != nullptr)
        hidCtrl->write (outputReport);

    if (! replyEvent.wait (timeoutMs))
        return Outcome::noReply;

    {
        const juce::ScopedLock lock (arrivedLock);
        std::copy (std::begin (arrivedReport), std::end (arrivedReport), std::begin (inputReply.bytes));
    }

    return inputReply.target() == outputReport[0] ? Outcome::replied : Outcome::misdirected;
}

void DeviceConversation::sendWithoutReply()
{
    if (hidCtrl != nullptr && hidCtrl->isConnected())
        hidCtrl->write (outputReport);
}

void DeviceConversation::takeArrivedReport (bool wakeWaiter)
{
    if (hidCtrl == nullptr)
        return;

    const bool arrived = hidCtrl->getReportLength() > 0;

    if (arrived)
    {
        // The controller's report is zero past its length already.
        const juce::ScopedLock lock (arrivedLock);
        std::memcpy (arrivedReport, hidCtrl->getReportBuffer(), sizeof arrivedReport);
    }

    hidCtrl->clearReport();

    if (arrived && wakeWaiter)
        replyEvent.signal();
}

void DeviceConversation::takeReport (const std::uint8_t* bytes, int length, bool wakeWaiter)
{
    length = std::clamp (length, 0, protocol::reportSize);
    if (bytes == nullptr || length == 0)
        return;

    {
        // A short report says nothing past its length: those bytes read as
        // zero, never as what the reply before it said.
        const juce::ScopedLock lock (arrivedLock);
        std::memcpy (arrivedReport, bytes, (size_t) length);
        std::fill (arrivedReport + length, std::end (arrivedReport), std::uint8_t { 0 });
    }

    if (wakeWaiter)
        replyEvent.signal();
}

void DeviceConversation::wakeWithEmptyReply()
{
    {
        const juce::ScopedLock lock (arrivedLock);
        std::fill (std::begin (arrivedReport), std::end (arrivedReport), std::uint8_t { 0 });
    }

    replyEvent.signal();
}
