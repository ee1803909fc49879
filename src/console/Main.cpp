// kvl330-update: the updater for a terminal or a script, on the same engine
// and device library as the window.
#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "BenchConsole.h"
#include "ExitCodes.h"
#include "HistoryCommand.h"
#include "UpdateConsole.h"
#include "WriterClaim.h"
#include "devicebinding/DeviceLibraryBinding.h"
#include "diagnostics/LogFolder.h"
#include "lang/TxtLoader.h"
#include "platform/ConsoleText.h"
#include "platform/DllSearch.h"
#include "platform/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace
{
const char* const helpText =
    "usage: kvl330-update [--json] [--language CODE] COMMAND\n"
    "\n"
    "Updates the firmware of a KVL-330 from the update files in a folder.\n"
    "\n"
    "commands:\n"
    "  devices               show the connected KVL-330, its version and date code\n"
    "                        (asks the device only; nothing is written)\n"
    "  check [FOLDER]        check the update files and the device, as the window's\n"
    "                        OK does, and show what an update would write\n"
    "  update [FOLDER] [--yes]\n"
    "                        write the update; asks once before writing unless --yes\n"
    "  update --all [FOLDER] [--yes] [--force]\n"
    "                        write every KVL-330 connected now, all at once\n"
    "  watch [FOLDER] [--yes] [--force] [--count N] [--idle-timeout SECONDS]\n"
    "                        write each KVL-330 as it is plugged in, several at once,\n"
    "                        until N are updated, no unit arrived for SECONDS while\n"
    "                        none was written, or Ctrl+C; an updated\n"
    "                        unit is written again only after it was unplugged\n"
    "  history               the update attempts made on this computer, oldest first\n"
    "\n"
    "FOLDER defaults to the folder that holds this program.\n"
    "\n"
    "options:\n"
    "  --json                one JSON object per line: events, then the result\n"
    "  --language CODE       texts in this language (CODES); default: the system's\n"
    "  -y, --yes             update without asking\n"
    "  --force               with --all and watch: write a unit that already has the\n"
    "                        update's version and date code (skipped otherwise)\n"
    "  -h, --help            this text\n"
    "  --version             the program's version\n"
    "\n"
    "Ctrl+C cancels before writing. While the device is written it is refused, as\n"
    "a half-written device must not be left; once the device has made no progress\n"
    "for 30 s it stops the update.\n"
    "\n"
    "update --all and watch check the package once, at their start, and write\n"
    "that package to every unit, whatever the folder holds later. They print a\n"
    "line per unit (its device number, versions, time and result), then a tally.\n"
    "They exit with the code of the first unit that failed (by device number for\n"
    "--all, in the order they ended for watch), else 130 when Ctrl+C ended them,\n"
    "else 0.\n"
    "\n"
    "exit codes:\n"
    "  0    done, or nothing to do\n"
    "  1    the program could not run\n"
    "  2    usage error\n"
    "  3    update file error (Error ID 0x0E01-0x0E05, 0x0E32)\n"
    "  4    KVL-330 not connected (0x0E21)\n"
    "  5    the device reported an error (0x0E11, 0x0E31, 0x0E33-0x0E35)\n"
    "  6    transfer error (0x0E36, 0x0E37, 0x0E41)\n"
    "  7    the device library (LIBRARY) was not found\n"
    "  8    another updater is writing the KVL-330s; nothing was written\n"
    "  130  interrupted (Ctrl+C)\n"
    "\n"
    "Each run is written down for support in updater.log, and each update attempt\n"
    "in history.jsonl, in LOGFOLDER.\n";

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

int run (const CommandLine& line)
{
    // First, before any thread starts, so that every thread leaves Ctrl+C to
    // the message thread; it reaches the console once there is one.
    std::function<void()> listening;
    const TerminationSignals signals ([&listening] { if (listening) listening(); });

    ConsoleOutput out (line.json);

    // The history needs no device.
    if (line.command == CommandLine::Command::history)
        return showHistory (out);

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

    // Several units at once, each with an engine of its own.
    if (line.all || line.command == CommandLine::Command::watch)
    {
        BenchConsole bench (line, out);
        listening = [&bench] { bench.interrupt(); };
        const int code = line.all ? bench.updateAll() : bench.watch();
        listening = nullptr;
        return code;
    }

    UpdateConsole console (line, out);
    listening = [&console] { console.interrupt(); };

    int code = exitCode::usage;

    switch (line.command)
    {
        case CommandLine::Command::devices: code = console.devices(); break;
        case CommandLine::Command::check:   code = console.check(); break;
        case CommandLine::Command::update:  code = console.update(); break;
        case CommandLine::Command::watch:
        case CommandLine::Command::history:
        case CommandLine::Command::none:
        case CommandLine::Command::help:
        case CommandLine::Command::version: break;
    }

    listening = nullptr;
    return code;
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
        consoleText::write (stdout, juce::String (helpText)
                                        .replace ("CODES", languageCodes().joinIntoString (", "))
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
