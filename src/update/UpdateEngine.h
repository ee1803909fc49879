// The update engine: everything an update is, apart from any window. It owns
// the status word, the package it was given with its regions and checked
// bytes (it never reads a package folder itself),
// the device's versions and date code, the device conversation and the worker
// thread "UpdatingThread". A front end (the window, the console program)
// gives it commands on the message thread and hears there what changed.
#pragma once

#include "device/HidHandler.h"
#include "update/DeviceConversation.h"
#include "update/PackageFiles.h"
#include "update/UpdateRegion.h"
#include "status/UpdateStatus.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class UpdateEngine : private juce::Thread,
                     private juce::AsyncUpdater,
                     private HidHandler
{
public:
    /** Told on the message thread what changed. A fast worker's changes
        arrive merged: a front end may never see a short-lived step. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** OK's scan of the package folder ended (status: the word after it). */
        virtual void packageScanned (int /*status*/) {}
        /** The device answered its queries: its version and date code are known. */
        virtual void deviceAnswered() {}
        /** The status word moved on. */
        virtual void statusChanged (int /*status*/) {}
        /** The transfer went on to write another region. */
        virtual void regionChanged (int /*region*/) {}
        /** The worker has ended (done, failed, or stopped). */
        virtual void workerEnded() {}
    };

    /** Where the worker stands in the transfer, and the last report it sent:
        where an update that failed ended. */
    struct TransferPosition
    {
        int region = 0;
        juce::int64 blockOffset = 0;
        int lastCommand = -1;   // the command byte of the last report sent; -1 before any
    };

    /** An image file the last scan checked, with the bytes that passed. */
    struct CheckedFile
    {
        juce::File file;
        ImageBytes bytes;
    };

    /** What the screens and the console show, read together under one lock. */
    struct Facts
    {
        int status = statusIdle;
        int packageFlags = 0;
        juce::String deviceVersion;
        juce::String fileVersion;
        std::uint32_t deviceDateCode = 0;
        std::uint32_t fileDateCode = 0;
    };

    /** Opens the device link; a missing device or library is no error here:
        the first command reports it. */
    UpdateEngine();
    /** An engine of a bench: it speaks to device `deviceNumber` of the bench's
        connection, which must outlive it. */
    UpdateEngine (DeviceBench& bench, int deviceNumber);
    ~UpdateEngine() override;

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    // Commands, on the message thread.

    /** The OK of the language screen, after the front end checked the
        package (package::checkPackageFolder): takes that package, the only
        one this engine will write, and starts the device queries. Ignored
        unless mayStartQueries(). */
    void startWithPackage (const package::CheckedPackage& checked);
    /** Whether a package or the device queries would be taken now: not
        closed, at status 0, and no earlier queries still running. */
    bool mayStartQueries() const;
    /** The Start of the ready screen: the worker begins writing. */
    void startTransfer();
    /** Only the two device queries (state, then information), with no
        package and nothing written: what a device reports of itself. */
    void startDeviceQueries();
    /** The close path: stops the worker for good and lets nothing start again. */
    void close();
    bool isClosed() const noexcept                      { return closed.load(); }

    /** Whether closing now would cut a transfer that made progress within
        the stall limit (a chunk sent, or a "busy" answer to a block status);
        a stalled one may still be left. */
    bool closeWouldCutTransfer() const;

    // State, from any thread.

    int getStatus() const noexcept                      { return updateStatus.get(); }
    const std::atomic<double>& getProgress() const noexcept { return progress; }
    Facts getFacts() const;
    /** The worker writes these during the queries and the transfer: read them
        before the queries, on the ready screen, or once the worker has ended. */
    const RegionTable& getRegions() const noexcept      { return scanned.regions; }
    juce::int64 getTotalBytes() const noexcept          { return totalBytes; }
    TransferPosition getTransferPosition() const noexcept;
    /** The files of the package it was given that passed, each once. */
    std::vector<CheckedFile> getCheckedFiles() const;
    /** Every update file the package's check found, passed or not. */
    juce::Array<juce::File> getFilesFound() const;
    bool isDeviceConnected() const noexcept             { return conversation.isConnected(); }
    /** The library's number of the device; -1 when none is connected. */
    int getDeviceNumber() const noexcept                { return conversation.deviceNumber(); }
    bool isWorking() const                              { return isThreadRunning(); }
    /** True when the worker runs or ran the device queries of startDeviceQueries alone. */
    bool isAskingDeviceOnly() const noexcept            { return queriesOnly.load(); }
    /** True when a stop (the close path) ended the worker's wait for a reply:
        the request went out, and no answer was judged. */
    bool wasStoppedInReplyWait() const noexcept         { return stoppedInReplyWait.load(); }
    /** True once the device queries of startDeviceQueries have answered. */
    bool haveDeviceFacts() const noexcept               { return deviceFactsRead.load(); }

    // Settings. The folder the front end checks for the package: the one
    // that holds the executable unless a test or the console program points
    // elsewhere. The engine only names it in the log.
    void setPackageFolder (const juce::File& folder)    { packageFolder = folder; }
    const juce::File& getPackageFolder() const          { return packageFolder; }
    /** How long the worker waits for each reply, and sleeps between two polls
        of a block's status. Tests that sweep many missing replies and the
        fuzzer shorten them; the program keeps the device's 10 s and 100 ms. */
    void setReplyTimeoutMs (int milliseconds)           { replyTimeoutMs = milliseconds; }
    void setPollWaitMs (int milliseconds)               { pollWaitMs = milliseconds; }
    /** How long a transfer may make no progress before a close may end it. */
    static constexpr int defaultStallLimitMs = 30000;
    void setStallLimitMs (int milliseconds)             { stallLimitMs = milliseconds; }
    int getStallLimitMs() const noexcept                { return stallLimitMs.load(); }

    /** Asked once by the scan's command, with a device connected, just before
        the worker would start: false ends the run as with no device (the
        front end could not become the one writer). Unset, nothing is asked. */
    void setWriterClaim (std::function<bool()> claim)   { writerClaim = std::move (claim); }

private:
    friend struct UpdateEngineTestAccess;

    UpdateEngine (DeviceBench* bench, int deviceNumber);

    /** OK's work, with a checked package or (for the console's "devices") without one. */
    void startQueries (const package::CheckedPackage* checked);
    void takePackage (const package::CheckedPackage& checked);
    void startWorker();
    void stopWorker();

    // The worker's step for each status.
    void askDevice();
    bool queryDeviceState();
    bool queryDeviceInfo();
    bool computeTotalBytes();
    void beginUpdate();
    void startBlock();
    void sendBlockData();
    void sendBlockChecksum();
    void pollBlockStatus();
    void finishUpdate();

    enum class Exchange
    {
        failed,     // no reply, a stray reply, or a stop: the status says which
        answered    // the caller judges the reply's code
    };

    /** Sends the request and waits for the reply; a missing or stray reply
        sets its error status. */
    DeviceConversation::Outcome converse();
    /** converse for a step: a failed exchange is final, and the step that
        called it must not move the status on. */
    Exchange exchange();
    /** One data report of a block: false when the block's walk must stop. */
    bool sendChunk();
    const DeviceConversation::Reply& reply() const noexcept   { return conversation.reply(); }
    UpdateRegion& region() noexcept;
    void markProgress() noexcept   { lastProgressMs = juce::Time::getMillisecondCounter(); }

    enum Change : int
    {
        changeDeviceAnswered = 1,
        changeWorkerEnded    = 2
    };
    void requestRefresh (int changes = 0);

    // Thread
    void run() override;
    // AsyncUpdater
    void handleAsyncUpdate() override;
    // HidHandler
    void handleDeviceRemoved() override;
    void handleDeviceArrived() override;
    void handleInputReport (int value) override;

    juce::ListenerList<Listener> listeners;

    mutable juce::CriticalSection stateLock;   // the version texts, for readers off the worker
    std::atomic<double> progress { 0.0 };      // written by the worker, read by anyone
    package::Package scanned;                  // the package given; the worker marks its regions
    juce::int64 totalBytes = 0;
    StatusWord updateStatus;
    std::uint32_t deviceDateCode = 0;
    juce::String deviceVersion;
    std::uint32_t blockChecksum = 0;
    DeviceConversation conversation;

    // Where the worker stands in the transfer; every engine starts from region 0.
    // Written by the worker only; atomic, so that a failure can be placed from
    // the message thread.
    std::atomic<int> currentRegion { 0 };
    juce::int64 regionBytesSent = 0;
    std::atomic<int> regionBlockOffset { 0 };
    std::vector<CheckedFile> checkedFiles;

    // What the listeners were last told, on the message thread.
    std::atomic<int> pendingChanges { 0 };
    int toldStatus = statusIdle;
    int toldRegion = -1;

    juce::File packageFolder;
    std::atomic<bool> closed { false };
    std::atomic<bool> queriesOnly { false };
    std::atomic<bool> deviceFactsRead { false };
    std::atomic<bool> stoppedInReplyWait { false };
    std::function<bool()> writerClaim;
    std::atomic<int> replyTimeoutMs { 10000 };
    std::atomic<int> pollWaitMs { 100 };
    std::atomic<int> stallLimitMs { defaultStallLimitMs };
    std::atomic<juce::uint32> lastProgressMs { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateEngine)
};
