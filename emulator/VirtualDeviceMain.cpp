// kvl330-virtual: virtual KVL-330s in the foreground. By default one unit: it
// plugs in, says where, serves until asked to stop (SIGINT or SIGTERM; Ctrl+C
// or closing the console on Windows) or until --unplug-after ends it, then
// unplugs and keeps its memory in --flash-dir. --units N plugs N at once, as
// on a bench; --line FILE plugs the units of a file one after another, as on
// a production line, each unplugged after its finish report.
#include "VirtualDevice.h"
#include "DeviceOptions.h"
#include "LineFile.h"
#include "StopRequest.h"
#include "platform/DllSearch.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // An operator's hand: takes off a unit once the updater has stopped
    // talking to it (--unplug-when-idle), whatever the updater decided.
    class IdleUnplug
    {
    public:
        explicit IdleUnplug (int idleMs) : limit (idleMs) {}

        void look (VirtualDevice& device)
        {
            const auto now = std::chrono::steady_clock::now();
            const auto count = device.exchanges();
            if (count != seen)
            {
                seen = count;
                lastChange = now;
            }
            else if (limit > 0 && count > 0 && now - lastChange >= std::chrono::milliseconds (limit))
            {
                device.unplug();
            }
        }

    private:
        int limit;
        std::uint64_t seen = 0;
        std::chrono::steady_clock::time_point lastChange = std::chrono::steady_clock::now();
    };

    // As many as the Windows transport has slots, on both platforms alike.
    constexpr int maxUnits = 16;

    struct ProgramOptions
    {
        VirtualDeviceOptions device;
        int units = 0;          // 0: one unit, laid out as it always was
        std::string lineFile;
    };

    // The program's options beside the device's: the line file or the count
    // of units, and the help. A bad one gives a message; --help alone none.
    std::unique_ptr<CLI::App> makeParser (ProgramOptions& options, bool& help)
    {
        auto app = std::make_unique<CLI::App> ("", "kvl330-virtual");
        app->set_help_flag();
        app->allow_extras();
        app->add_option_function<std::string> ("--units", [&options] (const std::string& value)
        {
            try
            {
                std::size_t used = 0;
                options.units = std::stoi (value, &used);
                if (used != value.size() || options.units < 1 || options.units > maxUnits)
                    throw std::out_of_range (value);
            }
            catch (const std::exception&)
            {
                throw CLI::ValidationError ("--units takes a number from 1 to " + std::to_string (maxUnits),
                                            CLI::ExitCodes::ValidationError);
            }
        })->option_text ("N")->trigger_on_parse()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        app->add_option ("--line", options.lineFile)->option_text ("FILE")->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        addDeviceOptions (*app, options.device);
        app->add_flag ("--help", help);
        return app;
    }

    std::string usage()
    {
        VirtualDeviceOptions unused;
        CLI::App device;
        device.set_help_flag();
        addDeviceOptions (device, unused);
        return "usage: kvl330-virtual [--units N | --line FILE]\n" + optionSynopsis (device, std::string (21, ' '), 100);
    }

    bool parseArguments (int argc, char** argv, ProgramOptions& options, std::string& error)
    {
        bool help = false;
        const auto app = makeParser (options, help);
        try
        {
            std::vector<std::string> words;
            for (int i = argc; --i >= 1;)
                words.push_back (argv[i]);
            app->parse (words);
            error = optionError (*app, nullptr);
        }
        catch (const CLI::ParseError& thrown)
        {
            error = optionError (*app, &thrown);
        }

        if (help)
            error.clear();
        else if (error.empty() && options.units > 0 && ! options.lineFile.empty())
            error = "--units and --line do not go together";
        return error.empty() && ! help;
    }

    void say (const std::string& line)
    {
        std::printf ("%s\n", line.c_str());
        std::fflush (stdout);
    }

    void complain (const std::string& line)
    {
        std::cerr << "kvl330-virtual: " << line << "\n";
    }

    std::string unitName (std::size_t index)
    {
        return "unit " + std::to_string (index + 1);
    }

    // The unit's memory folder may lie deeper than one new level.
    void prepareFlashFolder (const VirtualDeviceOptions& options)
    {
        std::error_code ignored;
        if (! options.flashDir.empty())
            std::filesystem::create_directories (options.flashDir, ignored);
    }

    bool saveUnit (const VirtualDevice& device, const std::string& name)
    {
        std::string error;
        if (device.getOptions().flashDir.empty() || device.saveMemory (&error))
            return true;
        complain (name + ": cannot save the memory: " + error);
        return false;
    }

    // A unit that cannot keep its memory never serves: an updater would
    // report "updated" while nothing was kept. Saving once before the plug-in
    // proves the folder takes every target's file.
    bool keepsMemory (const VirtualDevice& device, const std::string& name)
    {
        std::string error;
        const auto& folder = device.getOptions().flashDir;
        if (folder.empty() || device.saveMemory (&error))
            return true;
        complain (name + "cannot keep the memory in " + folder + ": " + error);
        return false;
    }

    int runOne (const VirtualDeviceOptions& options)
    {
        VirtualDevice device (options);
        std::string error;

        if (! keepsMemory (device, ""))
            return 1;

        if (! device.plugIn (&error))
        {
            complain (error);
            return 1;
        }

        say ("plugged in: " + device.socketPath());

        IdleUnplug idle (options.unplugWhenIdleMs);
        while (device.isPluggedIn())
        {
            if (waitForStopRequest (50))
                break;
            idle.look (device);
        }

        device.unplug();

        int result = 0;
        if (! options.flashDir.empty() && ! device.saveMemory (&error))
        {
            complain ("cannot save the memory: " + error);
            result = 1;
        }
        return result;
    }

    // A bench: every unit plugged at once, each with its own memory folder
    // DIR/unit-N and log FILE.N. Ends when every unit has unplugged itself or
    // on a stop request.
    int runBench (const VirtualDeviceOptions& common, int count)
    {
        std::vector<std::unique_ptr<VirtualDevice>> units;
        std::vector<bool> plugged;
        std::vector<IdleUnplug> idle ((std::size_t) count, IdleUnplug (common.unplugWhenIdleMs));

        for (int i = 0; i < count; ++i)
        {
            auto options = common;
            if (! common.flashDir.empty())
                options.flashDir = common.flashDir + "/unit-" + std::to_string (i + 1);
            if (! common.logFile.empty())
                options.logFile = common.logFile + "." + std::to_string (i + 1);
            prepareFlashFolder (options);

            units.push_back (std::make_unique<VirtualDevice> (options));
            std::string error;
            if (! keepsMemory (*units.back(), unitName ((std::size_t) i) + ": "))
                return 1;
            if (! units.back()->plugIn (&error))
            {
                complain (unitName ((std::size_t) i) + ": " + error);
                return 1;   // the units already plugged unplug as they go
            }
            plugged.push_back (true);
            say ("plugged in: " + unitName ((std::size_t) i) + " at " + units.back()->socketPath());
        }

        const auto reportUnplugged = [&]
        {
            bool any = false;
            for (std::size_t i = 0; i < units.size(); ++i)
            {
                if (plugged[i])
                    idle[i].look (*units[i]);
                if (plugged[i] && ! units[i]->isPluggedIn())
                {
                    plugged[i] = false;
                    say ("unplugged: " + unitName (i));
                }
                any = any || plugged[i];
            }
            return any;
        };

        while (reportUnplugged())
            if (waitForStopRequest (50))
                break;

        int result = 0;
        for (std::size_t i = 0; i < units.size(); ++i)
        {
            units[i]->unplug();
            if (plugged[i])
                say ("unplugged: " + unitName (i));
            if (! saveUnit (*units[i], unitName (i)))
                result = 1;
        }
        return result;
    }

    // A production line: one unit after another, the next plugged only once
    // the one before has unplugged (after its finish report, or earlier by a
    // fault). A unit's memory is saved before the next one loads, so a folder
    // listed twice is the same unit plugged in again.
    int runLine (const std::vector<VirtualDeviceOptions>& line)
    {
        // The whole line is refused before its first unit when one cannot keep its memory.
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            prepareFlashFolder (line[i]);
            if (! keepsMemory (VirtualDevice (line[i]), unitName (i) + ": "))
                return 1;
        }

        for (std::size_t i = 0; i < line.size(); ++i)
        {
            VirtualDevice device (line[i]);
            std::string error;
            if (! device.plugIn (&error))
            {
                complain (unitName (i) + ": " + error);
                return 1;
            }
            say ("plugged in: " + unitName (i) + " at " + device.socketPath());

            bool stopped = false;
            IdleUnplug idle (line[i].unplugWhenIdleMs);
            while (device.isPluggedIn() && ! stopped)
            {
                stopped = waitForStopRequest (50);
                idle.look (device);
            }

            device.unplug();
            const bool saved = saveUnit (device, unitName (i));
            say ("unplugged: " + unitName (i) + (device.finishReceived() ? "" : " before its finish report"));

            if (! saved)
                return 1;
            if (stopped)
                break;
        }
        return 0;
    }
}

int main (int argc, char** argv)
{
    confineDllSearchToSystem32();
    ProgramOptions options;
    std::string error;

    if (! parseArguments (argc, argv, options, error))
    {
        if (! error.empty())
            complain (error);
        std::cerr << usage();
        return 2;
    }

    std::vector<VirtualDeviceOptions> line;
    if (! options.lineFile.empty() && ! readLineFile (options.lineFile, options.device, line, error))
    {
        complain (error);
        return 2;
    }

    catchStopRequests();

    int result = 0;
    if (! line.empty())
        result = runLine (line);
    else if (options.units > 0)
        result = runBench (options.device, options.units);
    else
        result = runOne (options.device);

    std::fflush (stdout);
    stopRequestHandled();
    return result;
}
