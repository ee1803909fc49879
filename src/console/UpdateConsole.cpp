/*
 * Drives one update engine for the devices, check and update commands and reports its outcome.
 * check and update both begin with scanAndQuery, which starts the engine on the checked package,
 * waits until it is ready and prints what would be written; update then asks, starts the transfer
 * and waits for its end. The waits dispatch messages on the calling thread, so engine events and
 * Ctrl+C can set the flags the conditions test. finish and finishInterrupted close most runs with
 * a result event and an exit code.
 */
#include "UpdateConsole.h"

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
#include "update/PackageFiles.h"
#include "status/StatusText.h"

#include <memory>

namespace
{
// The first queries end within the device's reply time, twice.
constexpr int queryLimitMs = 30000;

using consoleTexts::errorMessage;
using consoleTexts::modelName;
using consoleTexts::text;
using consoleTexts::object;
}

UpdateConsole::UpdateConsole (const CommandLine& commandLine, ConsoleOutput& output)
    : options (commandLine), out (output)
{
    if (options.folder != juce::File())
        engine.setPackageFolder (options.folder);

    recorder = std::make_unique<RunRecorder> (engine, "console " + options.commandName());
    engine.addListener (this);
    auto* txt = TxtLoader::getInstance();
    recorder->noteLanguage (txt->getLanguageName (txt->currentLanguage));
}

UpdateConsole::~UpdateConsole()
{
    // The listener goes first, so that closing the engine cannot call into a console being
    // destroyed. The recorder was built on the engine, so it is let go while the engine still
    // exists.
    engine.removeListener (this);
    engine.close();
    recorder.reset();
}

void UpdateConsole::interrupt()
{
    // Only a flag: the wait or the transfer loop under way acts on it at its next check.
    interrupted = true;
}

// An interrupt ends the wait with the same true as done(), so callers test interrupted afterwards.
bool UpdateConsole::waitFor (const std::function<bool()>& done, int timeoutMs, int wakeUpMs)
{
    // Every condition waited on is set by a message (an engine event, Ctrl+C),
    // so the wake-up only bounds the timeout's check.
    return messageLoop::runUntil ([&] { return interrupted || done(); }, timeoutMs, wakeUpMs);
}

int UpdateConsole::finish (int status)
{
    // A status that is no error counts as success, so check's statusReady ends with exit code 0
    // just as statusDone does.
    if (isError (status))
        return consoleTexts::endOnError (out, status, engine.getPackageFolder());

    out.event ("result", object ({ { "ok", true }, { "status", status }, { "exit_code", exitCode::done } }));
    return exitCode::done;
}

int UpdateConsole::finishInterrupted (bool whileWriting)
{
    engine.close();
    const juce::String message = whileWriting
        ? "Stopped while writing: the " + modelName() + " made no progress and is not updated. Run the update again."
        : consoleTexts::cancelledNothingWritten();
    out.complain (message);
    out.event ("result", object ({ { "ok", false }, { "interrupted", true }, { "written", whileWriting },
                                   { "message", message }, { "exit_code", exitCode::interrupted } }));
    return exitCode::interrupted;
}

int UpdateConsole::devices()
{
    engine.startDeviceQueries();

    // With no worker running there may be no end to wait for, and the wait could last its full 60
    // seconds.
    if (engine.isWorking())
        waitFor ([this] { return workerDone; }, queryLimitMs * 2);

    if (interrupted)
        return finishInterrupted (false);

    const int status = engine.getStatus();
    // No error but no facts either is reported as no reply, not as a success.
    if (isError (status) || ! engine.haveDeviceFacts())
        return finish (isError (status) ? status : errNoReply);

    const auto facts = engine.getFacts();
    out.say (modelName() + ": " + versionLine (txtCurrentVersion, facts.deviceVersion)
             + ", date code " + dateCodeText (facts.deviceDateCode));
    out.event ("device", object ({ { "model", modelName() }, { "version", facts.deviceVersion },
                                   { "date_code", dateCodeText (facts.deviceDateCode) } }));
    return finish (status);
}

// An empty result tells the caller to go on; a number is the exit code of a run that has ended and
// been reported.
std::optional<int> UpdateConsole::scanAndQuery()
{
    if (engine.mayStartQueries())
        engine.startWithPackage (package::checkPackageFolder (engine.getPackageFolder()));

    // A status other than idle ends the wait too, as the worker may still be running once the
    // engine is ready; confirm watches for its end while the question stands.
    if (engine.isWorking())
        waitFor ([this] { return workerDone || statusSeen != statusIdle; }, queryLimitMs * 2);

    if (interrupted)
        return finishInterrupted (false);

    // Queries still running at the limit are a device that did not answer,
    // never a success with nothing said.
    if (const int status = engine.getStatus(); status != statusReady)
        return finish (isError (status) ? status : errNoReply);

    reportPackage();
    return std::nullopt;
}

void UpdateConsole::reportPackage()
{
    const auto facts = engine.getFacts();
    const bool main = package::isMainPackage (facts.packageFlags);
    const auto& regions = engine.getRegions();

    out.say ("folder: " + engine.getPackageFolder().getFullPathName());
    out.say (juce::String ("package: ") + package::packageKindText (facts.packageFlags));

    if (main)
    {
        out.say (versionLine (txtCurrentVersion, facts.deviceVersion));
        out.say (versionLine (txtUpdateVersion, facts.fileVersion));
    }

    juce::Array<juce::var> regionList;

    for (int index = 0; index < numRegions; ++index)
    {
        const auto& region = regions[(size_t) index];
        if (region.state == regionAbsent)
            continue;

        // Zero for a region that is present but not to be written: its size is still listed, with
        // bytes_to_write at 0.
        const auto written = region.state == regionToWrite ? region.size : (juce::int64) 0;
        out.say ("region " + juce::String (index) + ": " + region.file.getFileName() + ", " + juce::String (region.size)
                 + " bytes, " + regionStateText (region.state));
        regionList.add (object ({ { "index", index }, { "target", (int) region.targetId },
                                  { "file", region.file.getFileName() }, { "size", region.size },
                                  { "state", regionStateText (region.state) }, { "bytes_to_write", written } }));
    }

    out.say ("to write: " + juce::String (engine.getTotalBytes()) + " bytes");
    // For a package that is not a main one the two version fields stay in the event as null.
    out.event ("package", object ({ { "kind", main ? "main" : "dsp" },
                                    { "update_version", main ? juce::var (facts.fileVersion) : juce::var() },
                                    { "device_version", main ? juce::var (facts.deviceVersion) : juce::var() },
                                    { "regions", regionList }, { "total_bytes", engine.getTotalBytes() } }));
}

int UpdateConsole::check()
{
    if (const auto ended = scanAndQuery())
        return *ended;

    return finish (statusReady);
}

bool UpdateConsole::confirm()
{
    out.complain ("Write this update to the " + modelName() + "? Do not unplug it until the update ends. [y/N]");

    // The question is given up on Ctrl+C or when the worker ends. Even a yes counts only if the
    // engine is still ready, since its state can change while the question stands.
    const bool yes = question::askYesNo ([this] { return interrupted || workerDone; });
    return yes && ! interrupted && engine.getStatus() == statusReady;
}

int UpdateConsole::update()
{
    if (const auto ended = scanAndQuery())
        return *ended;

    if (! options.yes)
    {
        // Without a terminal there is nobody to ask, so the run ends with the usage code before
        // anything is written.
        if (! consoleText::isTerminal (stdin))
        {
            out.complain (consoleTexts::notATerminal());
            engine.close();
            return exitCode::usage;
        }

        if (! confirm())
        {
            // confirm gives the same false for different reasons, told apart in this order:
            // Ctrl+C, an engine no longer ready, and last a plain no, which is a success with
            // nothing written.
            if (interrupted)
                return finishInterrupted (false);

            if (engine.getStatus() != statusReady)
                return finish (engine.getStatus());

            engine.close();
            out.say ("Nothing written.");
            out.event ("result", object ({ { "ok", true }, { "written", false }, { "exit_code", exitCode::done } }));
            return exitCode::done;
        }
    }

    out.say (formatText (text (txtUpdating), modelName()) + " " + text (txtPleaseWait));
    out.event ("writing", object ({ { "total_bytes", engine.getTotalBytes() } }));

    // The system stays awake, and a session end is refused, while blocks are written.
    auto keepAlive = std::make_unique<TransferKeepAlive> (nullptr, formatText (text (txtUpdating), modelName()));
    const auto total = engine.getTotalBytes();
    bool stoppedWhileWriting = false;

    engine.startTransfer();

    // The end is an event; the wake-ups only redraw the progress line.
    messageLoop::runUntil ([&]
    {
        // The engine's progress is a fraction, turned into bytes of the total read before the
        // start: 0.25 of 800000 gives 200000.
        out.progress ((juce::int64) (engine.getProgress().load() * (double) total), total);

        if (interrupted)
        {
            // Cleared so that each Ctrl+C is judged once, by the state at that moment; one that
            // was refused does not make the finished update count as interrupted.
            interrupted = false;

            switch (answerToInterrupt (engine.getStatus(), engine.closeWouldCutTransfer()))
            {
                case InterruptAnswer::refuse:
                    // The explanation is given once; further presses are refused in silence.
                    if (! interruptRefusedOnce)
                        out.complain ("The " + modelName() + " is being written; stopping now would leave it half written. "
                                      "The update goes on (it can be stopped if the device makes no progress for "
                                      + consoleTexts::stallTime (engine.getStallLimitMs()) + ").");
                    interruptRefusedOnce = true;
                    break;

                case InterruptAnswer::stop:
                    // If the worker has ended by now, nothing is stopped: the loop ends through
                    // workerDone below and the update's own result is reported.
                    if (! workerDone)
                    {
                        stoppedWhileWriting = true;
                        return true;
                    }
                    break;

                case InterruptAnswer::letEnd:
                    break;
            }
        }

        return workerDone;
    }, -1, 100);

    // Released before either outcome is reported, as the loop has ended and the system need not be
    // held awake.
    keepAlive.reset();

    if (stoppedWhileWriting)
        return finishInterrupted (true);

    const int status = engine.getStatus();
    if (status == statusDone)
    {
        // The loop's last redraw may have come before the final bytes, so the full bar is drawn
        // here. In the stepped forms a last step already printed is not repeated.
        out.progress (total, total);
        out.endProgress();
        out.say (formatText (text (txtUpdateComplete), modelName()).replace ("\n", " ").trim());
    }

    // Does nothing after a success, where the bar has been ended already; otherwise it closes the
    // bar's line before the error is said.
    out.endProgress();
    return finish (status);
}
