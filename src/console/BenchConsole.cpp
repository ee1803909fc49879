#include "BenchConsole.h"

#include "ConsoleTexts.h"
#include "ExitCodes.h"
#include "InterruptRule.h"
#include "MessageLoop.h"
#include "Question.h"
#include "lang/FormatText.h"
#include "lang/StatusMessages.h"
#include "lang/TxtLoader.h"
#include "platform/ConsoleText.h"
#include "platform/TransferKeepAlive.h"
#include "status/StatusText.h"
#include "update/PackageFiles.h"

#include <algorithm>

using consoleTexts::errorMessage;
using consoleTexts::modelName;
using consoleTexts::object;

namespace
{
// Every unit's queries end within the device's reply time, twice.
constexpr int queryLimitMs = 60000;
// How often the loop looks at the units when no message comes.
constexpr int stepMs = 100;

const juce::String& text (TxtId id)
{
    return TxtLoader::getInstance()->getText (id);
}

const char* resultName (BenchUnit::Result result)
{
    switch (result)
    {
        case BenchUnit::Result::updated:    return "updated";
        case BenchUnit::Result::upToDate:   return "up_to_date";
        case BenchUnit::Result::failed:     return "failed";
        case BenchUnit::Result::notWritten: return "not_written";
        case BenchUnit::Result::pending:    break;
    }
    return "pending";
}

juce::String unitName (int number)
{
    return "device " + juce::String (number);
}

/** "1.02 -> 1.05", or what a DSP package writes. */
juce::String versionsText (const UpdateEngine::Facts& facts)
{
    const auto before = facts.deviceVersion.isNotEmpty() ? facts.deviceVersion : juce::String ("?");
    if (! package::isMainPackage (facts.packageFlags))
        return before + " -> " + package::packageKindText (facts.packageFlags);
    return before + " -> " + facts.fileVersion;
}
}

BenchConsole::BenchConsole (const CommandLine& commandLine, ConsoleOutput& output)
    : options (commandLine), out (output)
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
        out.complain ("error: the device library could not be started");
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

    out.event ("removed", object ({ { "device", number } }));
}

void BenchConsole::noteFolderChange()
{
    const auto now = package::folderFingerprint (packageFolder);
    if (now == folderAsTold)
        return;

    folderAsTold = now;
    const juce::String said = "the folder changed since its check; every unit still gets the package announced";
    out.say (said);
    out.event ("folder_changed", object ({ { "folder", packageFolder.getFullPathName() } }));
    log->write (said);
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
        out.event ("arrived", object ({ { "device", number } }));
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
                out.say (unitName (unit.deviceNumber()) + ": writing " + juce::String (unit.totalBytes()) + " bytes, "
                         + versionsText (unit.facts()));
                out.event ("writing", object ({ { "device", unit.deviceNumber() }, { "total_bytes", unit.totalBytes() } }));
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
    const int number = unit.deviceNumber();
    const auto facts = unit.facts();
    const int status = result == BenchUnit::Result::failed ? unit.failureStatus() : unit.status();
    const double seconds = unit.seconds();

    ended.push_back ({ number, result, status });

    juce::String said = unitName (number) + ": ";
    switch (result)
    {
        case BenchUnit::Result::updated:
            said << versionsText (facts) << ", " << juce::String (seconds, 1) << " s, updated";
            break;
        case BenchUnit::Result::upToDate:
            said << facts.deviceVersion << ", date code " << dateCodeText (facts.deviceDateCode) << ", already up to date";
            break;
        case BenchUnit::Result::failed:
            said << (facts.deviceVersion.isNotEmpty() ? versionsText (facts) + ", " : juce::String())
                 << juce::String (seconds, 1) << " s, failed: " << errorMessage (status);
            break;
        case BenchUnit::Result::notWritten:
        case BenchUnit::Result::pending:
            said << "not written";
            break;
    }

    if (result == BenchUnit::Result::failed)
        out.complain (said);
    else
        out.say (said);

    auto fields = object ({ { "device", number }, { "result", resultName (result) },
                            { "device_version", facts.deviceVersion },
                            { "device_date_code", facts.deviceVersion.isNotEmpty() ? dateCodeText (facts.deviceDateCode) : juce::String() },
                            { "update_version", facts.fileVersion }, { "seconds", seconds } });
    if (result == BenchUnit::Result::failed)
    {
        fields.getDynamicObject()->setProperty ("error_id", errorIdText (status));
        fields.getDynamicObject()->setProperty ("message", errorMessage (status));
    }
    out.event ("unit", fields);
}

void BenchConsole::drawProgress (bool force)
{
    juce::StringArray lines;

    for (auto& [number, unit] : units)
    {
        const auto percent = juce::jlimit (0, 100, (int) (unit->progress() * 100.0));

        if (unit->isWriting() && out.isJson() && percent != unit->percentTold)
        {
            unit->percentTold = percent;
            out.event ("progress", object ({ { "device", number }, { "percent", percent },
                                             { "bytes", (juce::int64) (unit->progress() * (double) unit->totalBytes()) },
                                             { "total_bytes", unit->totalBytes() } }));
        }

        const int width = 30;
        const int filled = percent * width / 100;
        lines.add (unitName (number).paddedRight (' ', 11)
                   + (unit->isWriting() ? "[" + juce::String::repeatedString ("#", filled)
                                              + juce::String::repeatedString ("-", width - filled) + "] "
                                              + juce::String (percent).paddedLeft (' ', 3) + "%  " + versionsText (unit->facts())
                                        : juce::String ("checking")));
    }

    // The lines show while units are written, and go once none is.
    if (anyWriting())
    {
        out.unitLines (lines, force || lines.size() != linesDrawn);
        linesDrawn = lines.size();
    }
    else if (linesDrawn > 0)
    {
        out.unitLines ({}, true);
        linesDrawn = 0;
    }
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
        if (! interruptRefusedOnce)
            out.complain ("Units are being written; stopping now would leave them half written. "
                          "The bench ends once they finish (a unit that makes no progress for 30 s can be stopped).");
        interruptRefusedOnce = true;
        accepting = false;
        return false;
    }

    if (! letEnd)
        for (auto& [number, unit] : units)
            if (unit->isWriting())
                unit->leave (BenchUnit::Result::failed);

    return true;
}

bool BenchConsole::mayAsk()
{
    if (options.yes || consoleText::isTerminal (stdin))
        return true;

    out.complain ("error: not asking, as the input is not a terminal; give --yes to write without asking");
    return false;
}

bool BenchConsole::confirm (const juce::String& what)
{
    if (options.yes)
        return true;

    out.complain (what + " Do not unplug a unit while it is written. [y/N]");
    return question::askYesNo ([this] { return interrupted; });
}

int BenchConsole::tally (bool endedByInterrupt)
{
    out.endUnitLines();

    int updated = 0, upToDate = 0, notWritten = 0;
    juce::Array<juce::var> failures;
    juce::StringArray failureTexts;
    int code = exitCode::done;

    for (const auto& unit : ended)
    {
        switch (unit.result)
        {
            case BenchUnit::Result::updated:    ++updated; break;
            case BenchUnit::Result::upToDate:   ++upToDate; break;
            case BenchUnit::Result::notWritten:
            case BenchUnit::Result::pending:    ++notWritten; break;
            case BenchUnit::Result::failed:
                failures.add (object ({ { "device", unit.deviceNumber }, { "error_id", errorIdText (unit.status) } }));
                failureTexts.add (unitName (unit.deviceNumber) + " " + errorIdText (unit.status));
                break;
        }
    }

    // The first failure decides the code: by device number for --all, in
    // the order they ended for watch.
    auto order = ended;
    if (! watching)
        std::stable_sort (order.begin(), order.end(), [] (const Ended& a, const Ended& b) { return a.deviceNumber < b.deviceNumber; });
    for (const auto& unit : order)
        if (unit.result == BenchUnit::Result::failed)
        {
            code = exitCode::forStatus (unit.status);
            break;
        }
    if (code == exitCode::done && endedByInterrupt)
        code = exitCode::interrupted;

    juce::String line;
    line << "updated: " << updated << ", up to date: " << upToDate << ", failed: " << failures.size();
    if (! failureTexts.isEmpty())
        line << " (" << failureTexts.joinIntoString (", ") << ")";
    if (notWritten > 0)
        line << ", not written: " << notWritten;
    out.say (line);

    out.event ("result", object ({ { "ok", code == exitCode::done }, { "updated", updated }, { "up_to_date", upToDate },
                                   { "failed", failures }, { "not_written", notWritten }, { "exit_code", code } }));
    return code;
}

int BenchConsole::updateAll()
{
    if (! mayAsk())
        return exitCode::usage;

    if (! start())
        return exitCode::failure;

    checkedPackage = std::make_shared<const package::CheckedPackage> (package::checkPackageFolder (packageFolder));
    addNewUnits();

    if (units.empty())
        return consoleTexts::endOnError (out, errNotConnected, packageFolder);

    out.say ("folder: " + packageFolder.getFullPathName());
    out.say (juce::String (units.size()) + " " + modelName() + " connected: checking");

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

    if (interrupted || (ready > 0 && ! confirm ("Write this update to " + juce::String ((int) ready) + " " + modelName() + "?")))
    {
        const bool wasInterrupted = interrupted;
        for (auto& [number, unit] : units)
            unit->leave (BenchUnit::Result::notWritten);
        step();

        if (wasInterrupted)
        {
            out.complain ("Cancelled; nothing was written.");
            return tally (true);
        }

        out.say ("Nothing written.");
        return tally();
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

    if (! mayAsk())
        return exitCode::usage;

    // The package is checked once, before any unit is waited for, and is
    // what every unit gets: the one announced here and confirmed.
    folderAsTold = package::folderFingerprint (packageFolder);
    checkedPackage = std::make_shared<const package::CheckedPackage> (package::checkPackageFolder (packageFolder));
    const auto& scanned = checkedPackage->package;

    if (const int status = checkedPackage->status; status != 0)
        return consoleTexts::endOnError (out, status, packageFolder);

    out.say ("folder: " + packageFolder.getFullPathName());
    out.say (juce::String ("package: ") + package::packageKindText (scanned.packageFlags)
             + (package::isMainPackage (scanned.packageFlags) ? ", " + versionLine (txtUpdateVersion, scanned.fileVersion) : juce::String()));
    out.event ("package", object ({ { "kind", package::isMainPackage (scanned.packageFlags) ? "main" : "dsp" },
                                    { "update_version", package::isMainPackage (scanned.packageFlags) ? juce::var (scanned.fileVersion) : juce::var() } }));

    if (! confirm ("Write this update to every " + modelName() + " plugged in from now on?"))
    {
        if (interrupted)
        {
            out.complain ("Cancelled; nothing was written.");
            return exitCode::interrupted;
        }
        out.say ("Nothing written.");
        return exitCode::done;
    }

    if (! start())
        return exitCode::failure;

    writeWhenReady = true;
    arrivalPending = true;   // units plugged in already are on the line too

    juce::String ending = "Ctrl+C ends";
    if (options.count > 0)
        ending << ", or " << options.count << " updated";
    if (options.idleTimeoutSeconds > 0)
        ending << ", or " << options.idleTimeoutSeconds << " s with no unit";
    out.say ("watching for " + modelName() + " units (" + ending + ")");
    out.event ("watching", object ({ { "count", options.count }, { "idle_timeout", options.idleTimeoutSeconds } }));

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

        const auto updated = std::count_if (ended.begin(), ended.end(), [] (const Ended& e) { return e.result == BenchUnit::Result::updated; });
        if (options.count > 0 && updated >= options.count)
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
