// The updater's side of the report protocol: the request being sent, the
// reply being judged and the report that last arrived, and the exchange of
// one for the other. Replies are read here by name, never by byte index
// elsewhere, and a device's error number is turned into a status here only.
#pragma once

#include "device/HidCtrl.h"
#include "update/ReplySignal.h"
#include "update/ReportProtocol.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class DeviceConversation
{
public:
    /** A device reply, read by what its bytes mean. */
    class Reply
    {
    public:
        std::uint8_t target() const noexcept        { return bytes[0]; }
        std::uint8_t code() const noexcept          { return bytes[1]; }
        bool is (protocol::Reply reply) const noexcept { return code() == reply; }
        /** An error reply's number. */
        std::uint8_t errorNumber() const noexcept   { return bytes[2]; }
        /** The information reply's date code (big-endian). */
        std::uint32_t dateCode() const noexcept;
        /** The information reply's version text; a blank (erased) one reads "0.00". */
        juce::String version() const;

    private:
        friend class DeviceConversation;
        std::uint8_t bytes[protocol::reportSize] {};
    };

    enum class Outcome
    {
        replied,      // the reply echoes the request's target: judge its code
        misdirected,  // a reply for another target (or the close path's empty one)
        noReply,      // nothing came in time
        stopped       // a stop came before the send: nothing was sent
    };

    DeviceConversation();
    ~DeviceConversation();

    /** Opens the device link; its events go to handler. On the message thread. */
    void open (HidHandler& handler);
    /** Opens device `number` of a bench's connection instead of a link of its own. */
    void openUnit (HidHandler& handler, DeviceBench& bench, int number);
    void close();
    bool isConnected() const noexcept;
    /** The library's number of the device spoken to; -1 when there is none. */
    int deviceNumber() const noexcept;

    // The worker's side.

    /** The request to fill with one of protocol's builders. */
    std::uint8_t* request() noexcept                 { return outputReport; }

    /** Sends the request and waits up to timeoutMs for the reply. shouldStop
        is asked after the wake-up is armed and before the send, so that a stop
        that comes at any moment either prevents the send or ends the wait. */
    Outcome exchange (const std::function<bool()>& shouldStop, int timeoutMs);

    /** Sends the request with no reply expected (the finish). */
    void sendWithoutReply();

    /** The last reply, valid after exchange answered replied or misdirected. */
    const Reply& reply() const noexcept              { return inputReply; }

    /** The command byte of the last request sent; -1 before any. */
    int lastCommand() const noexcept                 { return lastSentCommand.load(); }

    // The message thread's side.

    /** Takes the report the device link just read; wakes a waiting exchange. */
    void takeArrivedReport (bool wakeWaiter);
    /** Takes a report of length bytes (up to 64; nothing when 0). */
    void takeReport (const std::uint8_t* bytes, int length, bool wakeWaiter);
    /** The close path: a waiting exchange wakes at once with an empty reply. */
    void wakeWithEmptyReply();
    /** Wakes a waiting exchange with whatever last arrived. */
    void wake()                                      { replyEvent.signal(); }
    /** Forgets a wake-up left from before (a new worker starts). */
    void clearWake()                                 { replyEvent.reset(); }

    /** A test's way to act between the stop check and the send. */
    void setBeforeSend (std::function<void()> hook) { beforeSend = std::move (hook); }

private:
    std::unique_ptr<HidCtrl> hidCtrl;
    ReplySignal replyEvent;                       // auto-reset, created not signalled
    std::uint8_t outputReport[protocol::reportSize] {};
    // The reply the worker judges. Only the worker writes it: the message thread
    // leaves each report in arrivedReport, and the worker copies it over after
    // its wait, so a reply that arrives late or twice never changes the bytes
    // under a check that is reading them.
    Reply inputReply;
    juce::CriticalSection arrivedLock;
    std::uint8_t arrivedReport[protocol::reportSize] {};
    std::atomic<int> lastSentCommand { -1 };
    std::function<void()> beforeSend;

    JUCE_DECLARE_NON_COPYABLE (DeviceConversation)
};

/** The status a device's error reply stands for, by the request it answered:
    each error number has its meaning only as the answer to certain requests,
    and any other error is a protocol fault. */
int statusForDeviceError (std::uint8_t command, std::uint8_t errorNumber);
