/*
 * Decides which commands need the writer lock and turns a refused claim into an exit code. A claim
 * ends in one of three ways: held, which returns nothing; taken by another program; or not
 * obtained for some other reason. Both refusals put the same message in an error line and in a
 * result event before they return.
 */
#include "WriterClaim.h"

#include "ConsoleTexts.h"
#include "ExitCodes.h"

bool writesDevices (const CommandLine& line)
{
    return line.command == CommandLine::Command::update || line.command == CommandLine::Command::watch;
}

std::optional<int> claimWriting (const CommandLine& line, ConsoleOutput& out, std::unique_ptr<WriterLock>& lock)
{
    const auto command = line.commandName() + (line.all ? " --all" : "");
    lock = std::make_unique<WriterLock> ("kvl330-update", command.toStdString());

    // The lock object stays in the caller's pointer on refusal too, so a non-null pointer alone
    // does not mean the claim succeeded.
    if (lock->isHeld())
        return std::nullopt;

    using consoleTexts::object;
    const auto models = consoleTexts::modelName() + "s";

    if (lock->isTakenByAnother())
    {
        const auto& holder = lock->holder();
        const auto who = juce::String (WriterLock::describe (holder));
        const auto message = "another updater is using the " + models + ": " + who
                           + ". Nothing was written; try again once it has ended.";
        out.complain ("error: " + message);
        out.event ("result", object ({ { "ok", false }, { "written", false }, { "message", message },
                                       { "holder", object ({ { "program", juce::String (holder.program) },
                                                             { "command", juce::String (holder.command) },
                                                             { "process", (juce::int64) holder.process } }) },
                                       { "exit_code", exitCode::otherUpdater } }));
        return exitCode::otherUpdater;
    }

    // Neither held nor taken by another: the lock itself supplies the reason, and the exit code is
    // failure instead of otherUpdater.
    const auto message = "cannot make sure that no other updater writes the " + models + ": "
                       + juce::String (lock->problem()) + ". Nothing was written.";
    out.complain ("error: " + message);
    out.event ("result", object ({ { "ok", false }, { "written", false }, { "message", message },
                                   { "exit_code", exitCode::failure } }));
    return exitCode::failure;
}
