/*
 * Drives one unit through its engine, from the device queries to the transfer, and derives its
 * state from the engine's status, the answered flag and the reason it was left. check() comes
 * first, and write() does nothing until isReady() holds. The first end stands, whether the engine
 * reached it or leave() set it.
 */
#include "BenchUnit.h"

#include "update/PackageFiles.h"

BenchUnit::BenchUnit (DeviceBench& bench, int deviceNumber, std::shared_ptr<const package::CheckedPackage> package,
                      std::shared_ptr<RunLog> log)
    : number (deviceNumber), checkedPackage (std::move (package)), engine (bench, deviceNumber)
{
    jassert (checkedPackage != nullptr);
    engine.setPackageFolder (checkedPackage->folder);
    // The recorder is made before this unit listens, since the unit must not turn ready before its
    // record holds the device's versions.
    recorder = std::make_unique<RunRecorder> (engine, std::move (log));
    engine.addListener (this);
}

BenchUnit::~BenchUnit()
{
    // Listening stops before the engine closes, and the recorder goes while its engine still
    // exists.
    engine.removeListener (this);
    engine.close();
    recorder.reset();
}

void BenchUnit::check()
{
    startMs = juce::Time::getMillisecondCounter();
    engine.startWithPackage (*checkedPackage);
}

bool BenchUnit::isChecking() const
{
    // The worker stays on after the queries, waiting for Start.
    const int now = status();
    return leftAs == Result::pending && ! writing && engine.isWorking() && (now == statusIdle || (now == statusReady && ! answered));
}

bool BenchUnit::isReady() const
{
    return leftAs == Result::pending && ! writing && answered && status() == statusReady;
}

bool BenchUnit::isUpToDate() const
{
    const auto known = facts();
    return package::isMainPackage (known.packageFlags) && known.deviceVersion == known.fileVersion
        && known.deviceDateCode == known.fileDateCode;
}

void BenchUnit::write()
{
    if (! isReady())
        return;

    writing = true;
    // The clock restarts, so seconds() leaves out the check and any wait for an answer.
    startMs = juce::Time::getMillisecondCounter();
    engine.startTransfer();
}

bool BenchUnit::isWriting() const
{
    return writing && result() == Result::pending;
}

void BenchUnit::leave (Result why)
{
    if (result() != Result::pending)
        return;

    leftAs = why;
    endMs = juce::Time::getMillisecondCounter();
    engine.close();
}

BenchUnit::Result BenchUnit::result() const
{
    // The reason for leaving goes before the engine's status, whatever that is after close().
    if (leftAs != Result::pending)
        return leftAs;

    const int now = status();
    if (now == statusDone)
        return Result::updated;
    if (isError (now))
        return Result::failed;

    // Queries that ended with nothing to show are a device that did not answer.
    if (! writing && now == statusIdle && ! engine.isWorking() && startMs != 0)
        return Result::failed;

    return Result::pending;
}

double BenchUnit::seconds() const
{
    const auto end = endMs != 0 ? endMs : juce::Time::getMillisecondCounter();
    // Unsigned subtraction survives the counter's wrap: 4294967000 to 704 gives 1000 ms.
    return startMs != 0 ? (double) (end - startMs) / 1000.0 : 0.0;
}
