// The update engine: everything an update is, apart from any window. It owns
// the status word, the package's regions with their checked bytes, the
// versions and date codes, the reports, the device link and the worker thread
// "UpdatingThread". A front end (the window, the console program) gives it
// commands on the message thread and is told of every change there.
//
// Its member functions live in files by subject: the commands, state and
// close rule here; the package scan, the device queries, the worker and the
// device events in the files of those names.
#pragma once

#include "device/HidCtrl.h"
#include "device/HidHandler.h"
#include "update/ReportProtocol.h"
#include "update/UpdateRegion.h"
#include "update/UpdateStatus.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class UpdateEngine : private juce::Thread,
                     private juce::AsyncUpdater,
                     private HidHandler
{
public:
    /** Told on the message thread after every change of the engine's state. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void updateEngineChanged() = 0;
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
    ~UpdateEngine() override;

    void addListener (Listener* listener)       { listeners.add (listener); }
    void removeListener (Listener* listener)    { listeners.remove (listener); }

    // Commands, on the message thread.

    /** The OK of the language screen: checks the package and starts the
        device queries. Ignored while earlier queries still run. */
    void startScan();
    /** The Start of the ready screen: the worker begins writing. */
    void startTransfer();
    /** Only the two device queries (state, then information), with no
        package and nothing written: what a device reports of itself. */
    void startDeviceQueries();
    /** The close path: stops the worker for good and lets nothing start again. */
    void close();
    bool isClosed() const noexcept                      { return closed.load(); }

    /** Whether closing now would cut a transfer that made progress within
        the stall limit; a stalled one may still be left. */
    bool closeWouldCutTransfer() const;

    // State, from any thread.

    int getStatus() const noexcept                      { return updateStatus.get(); }
    const std::atomic<double>& getProgress() const noexcept { return progress; }
    Facts getFacts() const;
    juce::String getDeviceVersion() const;
    /** The worker writes these during the queries and the transfer: read them
        before the queries, on the ready screen, or once the worker has ended. */
    const RegionTable& getRegions() const noexcept      { return regions; }
    juce::int64 getTotalBytes() const noexcept          { return totalBytes; }
    TransferPosition getTransferPosition() const noexcept;
    /** The files the last scan checked and passed, each once; they do not change until the next scan. */
    std::vector<CheckedFile> getCheckedFiles() const;
    bool isDeviceConnected() const noexcept             { return hidCtrl != nullptr && hidCtrl->isConnected(); }
    bool isWorking() const                              { return isThreadRunning(); }
    /** True when the worker runs or ran the device queries of startDeviceQueries alone. */
    bool isAskingDeviceOnly() const noexcept            { return queriesOnly.load(); }
    /** True once the device queries of startDeviceQueries have answered. */
    bool haveDeviceFacts() const noexcept               { return deviceFactsRead.load(); }

    // The operations of an update, by their usual names.

    void scanUpdateFiles();
    bool queryDeviceState();
    bool queryDeviceInfo();
    bool computeTotalBytes();
    bool sendAndWait();

    // Settings. The program scans the folder that holds its executable; a
    // test or the console program points the scan elsewhere.
    void setPackageFolder (const juce::File& folder)    { packageFolder = folder; }
    const juce::File& getPackageFolder() const          { return packageFolder; }
    /** How long the worker waits for each reply, and sleeps between two polls
        of a block's status. Tests that sweep many missing replies and the
        fuzzer shorten them; the program keeps the device's 10 s and 100 ms. */
    void setReplyTimeoutMs (int milliseconds)           { replyTimeoutMs = milliseconds; }
    void setPollWaitMs (int milliseconds)               { pollWaitMs = milliseconds; }
    /** How long a transfer may make no progress before a close may end it; 30 s. */
    void setStallLimitMs (int milliseconds)             { stallLimitMs = milliseconds; }

    // Seams for the tests and the fuzzer, which shape a transfer or put the
    // engine in a state directly. On the message thread, while the worker
    // does not run, except where said.
    RegionTable& editRegions() noexcept                 { return regions; }
    void setTotalBytes (juce::int64 bytes) noexcept     { totalBytes = bytes; }
    void setStatusDirect (int status) noexcept          { updateStatus.setDirect (status); }
    void setProgressDirect (double value) noexcept      { progress = value; }
    /** Puts the status, the package kind and both version texts as given. */
    void setFactsDirect (const Facts& facts);
    /** The lock the worker holds while it writes the facts (recursive). */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }
    void startWorker();

private:
    /** OK's work, with the file scan or (for the console's "devices") without it. */
    void startQueries (bool withScan);

    enum class Exchange
    {
        noReply,    // nothing came back in time; the status now says so
        failed,     // the status has become an error (bad echo, device error 5, cancel)
        answered    // the caller judges the reply code
    };

    /** Sends outputReport and waits for the reply. A failed exchange is final:
        the step that called it must not move the status on. */
    Exchange exchange();
    void stopWorker();
    void requestRefresh();
    void markProgress() noexcept   { lastProgressMs = juce::Time::getMillisecondCounter(); }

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
    juce::WaitableEvent replyEvent;            // auto-reset, created not signalled
    std::atomic<double> progress { 0.0 };      // written by the worker, read by anyone
    RegionTable regions;
    juce::int64 totalBytes = 0;
    StatusWord updateStatus;
    int packageFlags = 0;
    std::uint32_t fileDateCode = 0;
    std::uint32_t deviceDateCode = 0;
    juce::String fileVersion;
    juce::String deviceVersion;
    std::uint32_t blockChecksum = 0;
    std::unique_ptr<HidCtrl> hidCtrl;
    std::uint8_t outputReport[protocol::reportSize] {};
    // The reply the worker judges. Only the worker writes it: the message thread
    // leaves each report in arrivedReport, and the worker copies it over after
    // its wait, so a reply that arrives late or twice never changes the bytes
    // under a check that is reading them.
    std::uint8_t inputReport[protocol::reportSize] {};
    juce::CriticalSection replyLock;
    std::uint8_t arrivedReport[protocol::reportSize] {};

    // Where the worker stands in the transfer; every engine starts from region 0.
    // Written by the worker only; atomic, so that a failure can be placed from
    // the message thread.
    std::atomic<int> currentRegion { 0 };
    juce::int64 regionBytesSent = 0;
    std::atomic<int> regionBlockOffset { 0 };
    std::atomic<int> lastCommand { -1 };
    std::vector<CheckedFile> checkedFiles;

    juce::File packageFolder;
    std::atomic<bool> closed { false };
    std::atomic<bool> queriesOnly { false };
    std::atomic<bool> deviceFactsRead { false };
    std::atomic<int> replyTimeoutMs { 10000 };
    std::atomic<int> pollWaitMs { 100 };
    std::atomic<int> stallLimitMs { 30000 };
    std::atomic<juce::uint32> lastProgressMs { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateEngine)
};
