// The tests' and the fuzzer's way into an engine: they shape a transfer or
// put the engine in a state directly. On the message thread, while the worker
// does not run, except where said. The program itself never includes this.
#pragma once

#include "update/UpdateEngine.h"

#include <functional>

struct UpdateEngineTestAccess
{
    static RegionTable& regions (UpdateEngine& engine) noexcept        { return engine.scanned.regions; }
    static void setTotalBytes (UpdateEngine& engine, juce::int64 bytes) noexcept { engine.totalBytes = bytes; }
    static bool computeTotalBytes (UpdateEngine& engine)               { return engine.computeTotalBytes(); }
    static void setStatus (UpdateEngine& engine, int status) noexcept  { engine.updateStatus.setDirect (status); }
    static void setProgress (UpdateEngine& engine, double value) noexcept { engine.progress = value; }
    static void startWorker (UpdateEngine& engine)                      { engine.startWorker(); }

    /** Puts the status, the package kind and both version texts as given. */
    static void setFacts (UpdateEngine& engine, const UpdateEngine::Facts& facts)
    {
        const juce::ScopedLock lock (engine.stateLock);
        engine.updateStatus.setDirect (facts.status);
        engine.scanned.packageFlags = facts.packageFlags;
        engine.deviceVersion = facts.deviceVersion;
        engine.scanned.fileVersion = facts.fileVersion;
        engine.deviceDateCode = facts.deviceDateCode;
        engine.scanned.fileDateCode = facts.fileDateCode;
    }

    /** The lock the worker holds while it writes the facts (recursive). */
    static juce::CriticalSection& stateLock (UpdateEngine& engine) noexcept { return engine.stateLock; }

    /** Runs on the worker between the check for a stop and each send. */
    static void setBeforeSend (UpdateEngine& engine, std::function<void()> hook)
    {
        engine.conversation.setBeforeSend (std::move (hook));
    }
};
