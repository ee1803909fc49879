#include "BenchConsole.h"

#include "ConsoleTexts.h"
#include "ExitCodes.h"
#include "InterruptRule.h"
#include "MessageLoop.h"
#include "lang/FormatText.h"
#include "lang/TxtLoader.h"
#include "platform/TransferKeepAlive.h"
#include "update/PackageFiles.h"

#include <algorithm>

using consoleTexts::modelName;
using consoleTexts::text;

namespace
{
// Every unit's queries end within the device's reply time, twice.
constexpr int queryLimitMs = 60000;
// How often the loop looks at the units when no message comes.
constexpr int stepMs = 100;
}

BenchConsole::BenchConsole (const CommandLine& commandLine, ConsoleOutput& output)
    : options (commandLine), display (output, commandLine.yes)
{
    packageFolder = options.folder != juce::File()
        ? options.folder
        : juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

BenchConsole::~BenchConsole()
{
    // Every unit's engine ends before the connection it speaks through.
    units.clear();
    link.stop();
}

bool BenchConsole::start()
{
    if (! link.start (*this))
    {
        display.libraryNotStarted();
        return false;
    }

    log = RunRecorder::openLog ("console " + options.commandName() + (options.all ? " --all" : ""));
    auto* txt = TxtLoader::getInstance();
    log->write ("language: " + txt->getLanguageName (txt->currentLanguage));
    lastActivityMs = juce::Time::getMillisecondCounter();
    return true;
}

// Device events, from the connection's window: the units are made and
// ended by the loop's next step, never inside a device event.

void BenchConsole::deviceArrived()
{
    arrivalPending = true;
}

void BenchConsole::deviceRemoved (int number)
{
    awaitingRemoval.erase (number);

    if (auto found = units.find (number); found != units.end())
        found->second->wasUnplugged = true;

    display.removed (number);
}

void BenchConsole::noteFolderChange()
{
    const auto now = package::folderFingerprint (packageFolder);
    if (now == folderAsTold)
        return;

    folderAsTold = now;
    log->write (display.folderChanged (packageFolder));
}

void BenchConsole::addNewUnits()
{
    for (const int number : link.findAllDevices())
    {
        if (units.count (number) != 0 || awaitingRemoval.count (number) != 0)
            continue;

        if (watching)
            noteFolderChange();

        auto unit = std::make_unique<BenchUnit> (link, number, checkedPackage, log);
        display.arrived (number);
        unit->check();
        units.emplace (number, std::move (unit));
        lastActivityMs = juce::Time::getMillisecondCounter();
    }
}

void BenchConsole::step()
{
    if (arrivalPending && accepting)
    {
        arrivalPending = false;
        addNewUnits();
    }

    for (auto it = units.begin(); it != units.end();)
    {
        auto& unit = *it->second;

        if (unit.isReady())
        {
            if (unit.isUpToDate() && ! options.force)
            {
                unit.leave (BenchUnit::Result::upToDate);
            }
            else if (writeWhenReady)
            {
                display.writing (unit);
                unit.write();
            }
        }

        if (unit.result() == BenchUnit::Result::pending)
        {
            ++it;
            continue;
        }

        report (unit);

        // Never the same unit twice in a row: its number waits for its removal.
        if (watching && ! unit.wasUnplugged)
            awaitingRemoval.insert (unit.deviceNumber());

        it = units.erase (it);
        lastActivityMs = juce::Time::getMillisecondCounter();
        // A new unit may have taken a number that was still on the bench.
        arrivalPending = watching;
    }

    drawProgress();
}

void BenchConsole::report (BenchUnit& unit)
{
    const auto result = unit.result();
    const int status = result == BenchUnit::Result::failed ? unit.failureStatus() : unit.status();
    ended.add (unit.deviceNumber(), result, status);
    display.ended (unit, result, status);
}

void BenchConsole::drawProgress (bool force)
{
    display.progress (units, anyWriting(), force);
}

bool BenchConsole::anyWriting() const
{
    return std::any_of (units.begin(), units.end(), [] (const auto& entry) { return entry.second->isWriting(); });
}

bool BenchConsole::stopOnInterrupt()
{
    interrupted = false;
    bool refuse = false;
    bool letEnd = true;

    for (const auto& [number, unit] : units)
    {
        if (! unit->isWriting())
            continue;

        switch (answerToInterrupt (unit->status(), unit->wouldCutTransfer()))
        {
            case InterruptAnswer::refuse: refuse = true; letEnd = false; break;
            case InterruptAnswer::stop:   letEnd = false; break;
            case InterruptAnswer::letEnd: break;
        }
    }

    if (refuse)
    {
        display.refuseInterrupt();
        accepting = false;
        return false;
    }

    if (! letEnd)
        for (auto& [number, unit] : units)
            if (unit->isWriting())
                unit->leave (BenchUnit::Result::failed);

    return true;
}

int BenchConsole::tally (bool endedByInterrupt)
{
    // The first failure decides the code: by device number for --all, in
    // the order they ended for watch.
    return display.tally (ended, ended.exitCode (! watching, endedByInterrupt));
}

int BenchConsole::updateAll()
{
    if (! display.mayAsk())
        return exitCode::usage;

    if (! start())
        return exitCode::failure;

    checkedPackage = std::make_shared<const package::CheckedPackage> (package::checkPackageFolder (packageFolder));
    addNewUnits();

    if (units.empty())
        return display.endOnError (errNotConnected, packageFolder);

    display.checking (packageFolder, (int) units.size());

    // Every unit is checked before any is written, so that one question covers them all.
    messageLoop::runUntil ([this]
    {
        step();
        return interrupted || std::none_of (units.begin(), units.end(), [] (const auto& u) { return u.second->isChecking(); });
    }, queryLimitMs, stepMs);

    // A unit still checking at the limit is a device that did not answer.
    for (auto& [number, unit] : units)
        if (unit->isChecking())
            unit->leave (BenchUnit::Result::failed);

    const auto ready = std::count_if (units.begin(), units.end(), [] (const auto& u) { return u.second->isReady(); });

    if (interrupted || (ready > 0 && ! display.confirm ("Write this update to " + juce::String ((int) ready) + " " + modelName() + "?", [this] { return interrupted; })))
    {
        const bool wasInterrupted = interrupted;
        for (auto& [number, unit] : units)
            unit->leave (BenchUnit::Result::notWritten);
        step();

        display.nothingWritten (wasInterrupted);
        return tally (wasInterrupted);
    }

    // Written all at once: each unit's time is bound by its device, not by this computer.
    writeWhenReady = true;
    accepting = false;
    std::unique_ptr<TransferKeepAlive> keepAlive;
    if (ready > 0)
        keepAlive = std::make_unique<TransferKeepAlive> (nullptr, formatText (text (txtUpdating), modelName()));

    messageLoop::runUntil ([this]
    {
        if (interrupted && stopOnInterrupt())
            for (auto& [number, unit] : units)
                unit->leave (BenchUnit::Result::notWritten);

        step();
        return units.empty();
    }, -1, stepMs);

    keepAlive.reset();
    return tally();
}

int BenchConsole::watch()
{
    watching = true;

    if (! display.mayAsk())
        return exitCode::usage;

    // The package is checked once, before any unit is waited for, and is
    // what every unit gets: the one announced here and confirmed.
    folderAsTold = package::folderFingerprint (packageFolder);
    checkedPackage = std::make_shared<const package::CheckedPackage> (package::checkPackageFolder (packageFolder));

    if (const int status = checkedPackage->status; status != 0)
        return display.endOnError (status, packageFolder);

    display.package (packageFolder, checkedPackage->package);

    if (! display.confirm ("Write this update to every " + modelName() + " plugged in from now on?", [this] { return interrupted; }))
    {
        display.nothingWritten (interrupted);
        return interrupted ? exitCode::interrupted : exitCode::done;
    }

    if (! start())
        return exitCode::failure;

    writeWhenReady = true;
    arrivalPending = true;   // units plugged in already are on the line too

    display.watching (options.count, options.idleTimeoutSeconds);

    std::unique_ptr<TransferKeepAlive> keepAlive;
    bool endedByInterrupt = false;

    messageLoop::runUntil ([&]
    {
        if (interrupted)
        {
            // Between units Ctrl+C ends the watch; while units are written it waits for them.
            stopOnInterrupt();
            accepting = false;
            endedByInterrupt = true;
        }

        step();

        const bool writing = anyWriting();
        if (writing && keepAlive == nullptr)
            keepAlive = std::make_unique<TransferKeepAlive> (nullptr, formatText (text (txtUpdating), modelName()));
        else if (! writing)
            keepAlive.reset();

        if (options.count > 0 && ended.count (BenchUnit::Result::updated) >= options.count)
            accepting = false;

        const bool idle = options.idleTimeoutSeconds > 0 && units.empty()
                       && juce::Time::getMillisecondCounter() - lastActivityMs >= (juce::uint32) options.idleTimeoutSeconds * 1000u;
        if (idle)
            accepting = false;

        // Units that were only being checked are left when the bench closes.
        if (! accepting)
            for (auto& [number, unit] : units)
                if (! unit->isWriting())
                    unit->leave (BenchUnit::Result::notWritten);

        return ! accepting && units.empty();
    }, -1, stepMs);

    keepAlive.reset();
    return tally (endedByInterrupt);
}
