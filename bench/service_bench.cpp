// Benchmark of the console's service bench, on Linux and, when there is an
// x64 Windows build, under Wine: "update --all" on four virtual KVL-330s at
// 1 ms a reply against the same on one, in the same run; and "watch" through
// a line of eight units (one up to date, one that fails, and an updated one
// plugged in again), checked for its tally, for each written unit's memory,
// and for no unit written twice. Writes its figures as JSON to argv[1].
#include "WineSession.h"
#include "ImageMaker.h"
#include "update/PackageFiles.h"

#include <cstdio>

using namespace kvltest;

namespace
{
juce::DynamicObject* figures = new juce::DynamicObject();
bool allOk = true;

void record (const juce::String& key, const juce::var& value)
{
    figures->setProperty (key, value);
    std::printf ("%-44s %s\n", key.toRawUTF8(), value.toString().toRawUTF8());
}

void fail (const juce::String& why)
{
    allOk = false;
    std::fprintf (stderr, "%s\n", why.toRawUTF8());
}

/** The programs of one platform, and how they see a path. */
struct Platform
{
    juce::String key;   // the figures' prefix
    std::function<std::unique_ptr<Process> (const std::vector<std::string>&, const juce::File& workingDir, const juce::File& out)> device;
    std::function<std::unique_ptr<Process> (const std::vector<std::string>&, const juce::File& workingDir, const juce::File& out)> updater;
    std::function<std::string (const juce::File&)> path;
    int slowness = 1;   // Wine's start-up and round trips: its time limits are longer
};

std::vector<juce::var> jsonLines (const juce::File& file)
{
    std::vector<juce::var> objects;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        juce::var parsed;
        if (line.trim().startsWith ("{") && juce::JSON::parse (line.trim(), parsed).wasOk())
            objects.push_back (parsed);
    }
    return objects;
}

int countIn (const juce::String& text, const juce::String& word)
{
    int n = 0;
    for (int at = text.indexOf (word); at >= 0; at = text.indexOf (at + 1, word))
        ++n;
    return n;
}

/** Reports of a device log that the updater sent with this command byte. */
int requestsWithCommand (const juce::File& log, const char* commandHex)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        auto words = juce::StringArray::fromTokens (line, false);
        words.removeEmptyStrings();   // the log pads "in" to the width of "out"
        n += words.size() > 2 && words[0] == "in" && words[2] == commandHex ? 1 : 0;
    }
    return n;
}

bool memoryHoldsImage (const juce::File& flashDir, const std::vector<std::uint8_t>& image)
{
    for (const auto& region : package::mainRegions)
    {
        juce::MemoryBlock saved;
        flashDir.getChildFile ("target-" + juce::String ((int) region.targetId) + ".bin").loadFileAsData (saved);
        if ((juce::int64) saved.getSize() < region.size
            || std::memcmp (saved.getData(), image.data() + region.fileOffset, (size_t) region.size) != 0)
            return false;
    }
    return true;
}

/** How many of the machine's cores were busy between two readings of
    /proc/stat: whatever ran, the updater, the devices, Wine's server or
    anything else. */
struct BusyCores
{
    BusyCores() { read (busy0, total0); }

    double sinceStart() const
    {
        long long busy = 0, total = 0;
        read (busy, total);
        return total > total0 ? (double) (busy - busy0) / (double) (total - total0) * juce::SystemStats::getNumCpus() : 0.0;
    }

private:
    static void read (long long& busy, long long& total)
    {
        const auto words = juce::StringArray::fromTokens (juce::File ("/proc/stat").loadFileAsString().upToFirstOccurrenceOf ("\n", false, false), false);
        busy = total = 0;
        int field = 0;
        for (const auto& word : words)
        {
            if (word.isEmpty() || word == "cpu")
                continue;
            const auto value = word.getLargeIntValue();
            total += value;
            if (field != 3 && field != 4)   // idle and iowait
                busy += value;
            ++field;
        }
    }

    long long busy0 = 0, total0 = 0;
};

/** update --all on `units` units at 1 ms a reply; its time in seconds, or a negative on failure. */
double updateAll (const Platform& platform, const juce::File& base, const juce::File& package, int units)
{
    const auto folder = base.getChildFile ("all-" + juce::String (units));
    folder.createDirectory();
    const auto deviceOut = folder.getChildFile ("device.out");
    auto device = platform.device ({ "--units", std::to_string (units), "--reply-delay-us", "1000",
                                     "--flash-dir", platform.path (folder.getChildFile ("flash")) },
                                   folder, deviceOut);
    if (! waitFor ([&] { return countIn (deviceOut.loadFileAsString(), "plugged in:") == units; }, 60000 * platform.slowness, 50))
    {
        fail (platform.key + ": the virtual units did not plug in: " + deviceOut.loadFileAsString());
        return -1;
    }

    const auto out = folder.getChildFile ("update.out");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const BusyCores busy;
    auto updater = platform.updater ({ "--json", "update", "--all", platform.path (package), "--yes" }, folder, out);
    const auto code = updater->wait (600000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    // Where the machine's cores are all busy, the units wait for a core, not for each other.
    record (platform.key + "all_" + juce::String (units) + "_busy_cores", busy.sinceStart());

    const auto objects = jsonLines (out);
    const bool ok = code == std::optional<int> (0) && ! objects.empty() && (int) objects.back()["updated"] == units;
    if (! ok)
    {
        fail (platform.key + ": update --all on " + juce::String (units) + " units did not update them all:\n"
              + out.loadFileAsString());
        return -1;
    }
    device->kill (SIGINT);
    device->wait (20000 * platform.slowness);
    return seconds;
}

/** watch through a line of eight units; true when its tally and every unit's memory are right. */
void watchLine (const Platform& platform, const juce::File& base, const juce::File& package, const std::vector<std::uint8_t>& image)
{
    const auto folder = base.getChildFile ("line");
    folder.createDirectory();

    struct Unit { const char* name; const char* options; };
    const Unit line[] = {
        { "a", "--version 1.02" },
        { "b", "--version 1.05 --date-code 20250601" },   // up to date
        { "c", "--version 1.02 --error 4=2" },            // refuses its first block's checksum: 0x0E33
        { "d", "" },
        { "e", "" },
        { "a", "" },                                       // plugged in again, updated by now
        { "f", "" },
        { "g", "" },
    };

    juce::String text;
    int index = 0;
    for (const auto& unit : line)
        text << "--flash-dir " << platform.path (folder.getChildFile (unit.name)) << " --log "
             << platform.path (folder.getChildFile ("unit-" + juce::String (++index) + ".log")) << " " << unit.options << "\n";
    const auto lineFile = folder.getChildFile ("line.txt");
    lineFile.replaceWithText (text);

    const auto deviceOut = folder.getChildFile ("device.out");
    auto device = platform.device ({ "--line", platform.path (lineFile), "--unplug-when-idle", "1000" }, folder, deviceOut);

    const auto out = folder.getChildFile ("watch.out");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto watcher = platform.updater ({ "--json", "watch", platform.path (package), "--yes", "--count", "5",
                                       "--idle-timeout", std::to_string (30 * platform.slowness) }, folder, out);
    const auto code = watcher->wait (900000);
    record (platform.key + "watch_line_s", (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

    // The line ends by itself after its last unit's finish report.
    waitFor ([&] { return ! device->running(); }, 30000 * platform.slowness, 50);

    const auto objects = jsonLines (out);
    const auto tally = objects.empty() ? juce::var() : objects.back();
    const auto& failed = tally["failed"];
    const bool tallyRight = code == std::optional<int> (5) && tally["event"].toString() == "result"
                         && (int) tally["updated"] == 5 && (int) tally["up_to_date"] == 2 && failed.size() == 1
                         && failed[0]["error_id"].toString() == "0x0E33";
    record (platform.key + "watch_line_tally_right", tallyRight);
    if (! tallyRight)
        fail (platform.key + ": the watch's tally is wrong (exit " + (code ? juce::String (*code) : juce::String ("none"))
              + "):\n" + out.loadFileAsString());

    // Every written unit holds the image; none was written twice; the
    // up-to-date unit and the replugged one got no block at all.
    bool memoryRight = true;
    for (const char* written : { "a", "d", "e", "f", "g" })
        memoryRight = memoryHoldsImage (folder.getChildFile (written), image) && memoryRight;
    record (platform.key + "watch_line_memory_right", memoryRight);
    if (! memoryRight)
        fail (platform.key + ": a written unit's memory is not the image");

    int finishes = 0, writtenTwice = 0;
    for (int i = 1; i <= 8; ++i)
    {
        const auto log = folder.getChildFile ("unit-" + juce::String (i) + ".log");
        finishes += requestsWithCommand (log, "06");
        if ((i == 2 || i == 6) && requestsWithCommand (log, "02") > 0)
            ++writtenTwice;
    }
    record (platform.key + "watch_line_finish_reports", finishes);
    record (platform.key + "watch_line_units_written_twice", writtenTwice);
    if (finishes != 5 || writtenTwice != 0)
        fail (platform.key + ": " + juce::String (finishes) + " finish reports for 5 updates, "
              + juce::String (writtenTwice) + " units written that were up to date");
}

void runPlatform (const Platform& platform)
{
    PrivateFolder base;
    const auto package = base.path.getChildFile ("package");
    package.createDirectory();
    const auto image = package::makeMainImage ("1.05", 0x20250601, 42);
    package::writeImage (package.getChildFile ("KVL330v105.bin"), image);

    const auto one = updateAll (platform, base.path, package, 1);
    const auto four = updateAll (platform, base.path, package, 4);
    if (one > 0 && four > 0)
    {
        record (platform.key + "all_1_unit_s", one);
        record (platform.key + "all_4_units_s", four);
        record (platform.key + "all_4_to_1_ratio", four / one);
    }

    watchLine (platform, base.path, package, image);
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }

    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::File bin (KVL_BIN_DIR);

    Platform native;
    native.key = "bench_";
    native.device = [bin] (const std::vector<std::string>& args, const juce::File& dir, const juce::File& output)
    {
        std::vector<std::string> argv { bin.getChildFile ("kvl330-virtual").getFullPathName().toStdString() };
        argv.insert (argv.end(), args.begin(), args.end());
        return std::make_unique<Process> (argv, std::map<std::string, std::string> {}, dir, output);
    };
    native.updater = [bin] (const std::vector<std::string>& args, const juce::File& dir, const juce::File& output)
    {
        std::vector<std::string> argv { bin.getChildFile ("kvl330-update").getFullPathName().toStdString() };
        argv.insert (argv.end(), args.begin(), args.end());
        return std::make_unique<Process> (argv, std::map<std::string, std::string> { { "DISPLAY", "" } }, dir, output,
                                          output.getSiblingFile (output.getFileNameWithoutExtension() + ".err"));
    };
    native.path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    runPlatform (native);

    if (! windowsBinDir().getChildFile ("kvl330-update.exe").existsAsFile())
    {
        std::printf ("no x64 Windows build in %s (scripts/build-windows --shipped-only x64): Wine part skipped\n",
                     windowsBinDir().getFullPathName().toRawUTF8());
    }
    else
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XSession session;
        if (! session.ok() || wineEnvironment().empty())
        {
            fail ("no X session or no Wine prefix");
        }
        else
        {
            WindowsInstallation install;
            Platform wine;
            wine.key = "wine_bench_";
            wine.slowness = 3;
            wine.device = [&session] (const std::vector<std::string>& args, const juce::File& dir, const juce::File& output)
            {
                return startWindowsProgram (session, windowsBinDir().getChildFile ("kvl330-virtual.exe").getFullPathName().toStdString(),
                                            args, "en_US.UTF-8", dir, output);
            };
            wine.updater = [&session, &install] (const std::vector<std::string>& args, const juce::File&, const juce::File& output)
            {
                return startWindowsProgram (session, install.programDir.getChildFile ("kvl330-update.exe").getFullPathName().toStdString(),
                                            args, "en_US.UTF-8", install.programDir, output);
            };
            wine.path = [] (const juce::File& f) { return windowsPath (f); };
            runPlatform (wine);
        }
    }

    record ("bench_completed", allOk);
    if (! out.replaceWithText (juce::JSON::toString (juce::var (figures))))
        return 1;
    return allOk ? 0 : 1;
}
