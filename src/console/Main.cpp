// kvl330-update: the updater for a terminal or a script, on the same engine
// and device library as the window.
#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "ConsoleTexts.h"
#include "CheckCommand.h"
#include "DevicesCommand.h"
#include "ExitCodes.h"
#include "HistoryCommand.h"
#include "UpdateCommand.h"
#include "WatchCommand.h"
#include "WriterClaim.h"
#include "devicebinding/DeviceLibraryBinding.h"
#include "diagnostics/LogFolder.h"
#include "lang/TxtLoader.h"
#include "update/UpdateEngine.h"
#include "platform/ConsoleText.h"
#include "platform/DllSearch.h"
#include "platform/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace
{
/** What the device library's absence means for a command: devices and
    update need it and end here; check goes on as with no device. */
std::optional<int> sayWhenDeviceLibraryMissing (const CommandLine& line, ConsoleOutput& out)
{
    const auto& binding = bindDeviceLibrary();
    if (binding.bound)
        return std::nullopt;

    juce::StringArray places;
    for (const auto& place : binding.placesTried)
        places.add (juce::String::fromUTF8 (place.c_str()));

    const auto name = juce::String::fromUTF8 (binding.fileName.c_str());
    auto message = "the device library " + name
                 + (binding.missingFunction.empty() ? juce::String (" was not found")
                                                    : " found lacks " + juce::String (binding.missingFunction.c_str()))
                 + "; looked for it at: " + places.joinIntoString ("; ");

    if (line.command == CommandLine::Command::check)
    {
        out.complain ("note: " + message + ". No KVL-330 can be asked.");
        return std::nullopt;
    }

    message << ". Put " << name << " beside kvl330-update, or install the maker's software.";
    out.complain ("error: " + message);

    auto* fields = new juce::DynamicObject();
    fields->setProperty ("ok", false);
    fields->setProperty ("library", name);
    juce::Array<juce::var> looked;
    for (const auto& place : places)
        looked.add (place);
    fields->setProperty ("looked_in", looked);
    fields->setProperty ("message", message);
    fields->setProperty ("exit_code", exitCode::noLibrary);
    out.event ("result", juce::var (fields));
    return exitCode::noLibrary;
}

/** The command's run; the history's needs no device library. */
CommandRun runFor (CommandLine::Command command)
{
    switch (command)
    {
        case CommandLine::Command::devices: return runDevicesCommand;
        case CommandLine::Command::check:   return runCheckCommand;
        case CommandLine::Command::update:  return runUpdateCommand;
        case CommandLine::Command::watch:   return runWatchCommand;
        case CommandLine::Command::history: return [] (ConsoleCommand& command) { return showHistory (command.out); };
        case CommandLine::Command::none:
        case CommandLine::Command::help:
        case CommandLine::Command::version: break;
    }
    return nullptr;
}

int run (const CommandLine& line)
{
    // First, before any thread starts, so that every thread leaves Ctrl+C to
    // the message thread; it reaches the console once there is one.
    std::function<void()> listening;
    const TerminationSignals signals ([&listening] { if (listening) listening(); });

    ConsoleOutput out (line.json);
    ConsoleCommand command { line, out, listening };
    const auto commandRun = runFor (line.command);
    if (commandRun == nullptr)
        return exitCode::usage;

    // The history needs no device.
    if (line.command == CommandLine::Command::history)
        return commandRun (command);

    auto* txt = TxtLoader::getInstance();
    if (line.language >= 0)
        txt->setLanguage (line.language);

    if (const auto ended = sayWhenDeviceLibraryMissing (line, out))
        return *ended;

    // One writer at a time: the second updater ends before it opens a device.
    std::unique_ptr<WriterLock> writer;
    if (writesDevices (line))
        if (const auto ended = claimWriting (line, out, writer))
            return *ended;

    return commandRun (command);
}
}

int main (int argc, char** argv)
{
    confineDllSearchToSystem32();
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto line = CommandLine::parse (arguments);

    if (line.command == CommandLine::Command::help)
    {
        consoleText::write (stdout, CommandLine::helpText()
                                        .replace ("STALL", consoleTexts::stallTime (UpdateEngine::defaultStallLimitMs))
                                        .replace ("LIBRARY", deviceLibraryFileName())
                                        .replace ("LOGFOLDER", LogFolder::standardLocation().getFullPathName()));
        return exitCode::done;
    }

    if (line.command == CommandLine::Command::version)
    {
        consoleText::write (stdout, juce::String ("kvl330-update ") + KVL_PROGRAM_VERSION + "\n");
        return exitCode::done;
    }

    if (line.error.isNotEmpty())
    {
        consoleText::write (stderr, "kvl330-update: " + line.error + "\nTry 'kvl330-update --help'.\n");
        return exitCode::usage;
    }

    // The engine's events arrive through the message loop this thread runs.
    const juce::ScopedJuceInitialiser_GUI framework;
    const int code = run (line);
    TxtLoader::deleteInstance();
    return code;
}
