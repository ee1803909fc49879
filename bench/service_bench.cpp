// Benchmark of the console's service bench, on Linux and, when there is an
// x64 Windows build, under Wine: "update --all" on four virtual KVL-330s at
// 1 ms a reply against the same on one, in the same run, with instant writes
// and with writes that take a full-speed bus's frame (1 ms), each beside the
// CPU the run's own processes used (and under Wine its server's); and "watch" through
// a line of eight units (one up to date, one that fails, and an updated one
// plugged in again), checked for its tally, for each written unit's memory,
// and for no unit written twice. Writes its figures as JSON to argv[1].
#include "WineSession.h"
#include "ImageMaker.h"
#include "update/PackageFiles.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::string winePrefix;   // under Wine, the prefix whose server the run uses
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

/** CPU seconds (user and system) from a stat file of /proc: a process's
    holds all its threads, the ended ones included, and is readable while it
    is a zombie; a task's holds that thread's alone. 0 when gone. */
double cpuSecondsFromStat (const juce::File& stat)
{
    const auto text = stat.loadFileAsString();
    // The name may hold spaces; the fields after it are plain.
    const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false), " ", "");
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 14)
        return 0;
    return (double) (fields[12].getLargeIntValue() + fields[13].getLargeIntValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

double processCpuSeconds (pid_t pid)
{
    return cpuSecondsFromStat (juce::File ("/proc/" + juce::String (pid) + "/stat"));
}

/** The cores this run may use (its affinity, as taskset set it). */
int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (::sched_getaffinity (0, sizeof set, &set) != 0)
        return juce::SystemStats::getNumCpus();
    return std::max (1, CPU_COUNT (&set));
}

/** The wineserver of this run's Wine prefix; 0 when none runs. Each server
    works in a folder named after the prefix's device and inode numbers,
    .../server-DEV-INODE (hexadecimal), which tells it apart from other
    prefixes' servers. */
pid_t wineServerOf (const std::string& prefix)
{
    struct stat info {};
    if (prefix.empty() || ::stat (prefix.c_str(), &info) != 0)
        return 0;
    char folder[64];
    std::snprintf (folder, sizeof folder, "/server-%llx-%llx", (unsigned long long) info.st_dev, (unsigned long long) info.st_ino);

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        // "wineserver", or "wineserver64" where Debian installs the 64-bit one under that name.
        if (pid <= 0 || ! entry.getChildFile ("comm").loadFileAsString().trim().startsWith ("wineserver"))
            continue;
        char cwd[512] = {};
        const auto n = ::readlink (entry.getChildFile ("cwd").getFullPathName().toRawUTF8(), cwd, sizeof cwd - 1);
        if (n > 0 && juce::String (cwd).endsWith (folder))
            return (pid_t) pid;
    }
    return 0;
}

/** CPU seconds of each thread of a running process, by thread id; its main
    thread (the message thread) has the process's own id. */
std::map<int, double> threadCpuSeconds (pid_t pid)
{
    std::map<int, double> result;
    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        result[task.getFileName().getIntValue()] = cpuSecondsFromStat (task.getChildFile ("stat"));
    return result;
}

/** Waits for a process to end and reads its CPU time as it ends, before it
    is reaped, and what each of its threads had used when last seen; the
    exit code, or nothing on a time-out. */
std::optional<int> waitAndAccount (Process& process, int timeoutMs, double& cpuSeconds, std::map<int, double>& threads)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        siginfo_t info {};
        if (::waitid (P_PID, (id_t) process.getPid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        {
            cpuSeconds = processCpuSeconds (process.getPid());
            return process.wait (1000);
        }
        for (const auto& [tid, cpu] : threadCpuSeconds (process.getPid()))
            threads[tid] = cpu;
        juce::Thread::sleep (100);
    }
    return process.wait (0);
}

/** One update --all run's time and the CPU it cost. */
struct AllRun
{
    double seconds = -1;
    double updaterCpu = 0, devicesCpu = 0, serverCpu = 0;
    double messageThreadCpu = 0, busiestOtherThreadCpu = 0;   // of the updater, up to its last look
    double busiestDeviceThreadCpu = 0;   // of the virtual devices' process
};

/** update --all on `units` units at 1 ms a reply, each write to them taking
    writeUs; its time in seconds (negative on failure) and its CPU. */
AllRun updateAll (const Platform& platform, const juce::File& base, const juce::File& package, int units, int writeUs)
{
    AllRun run;
    const auto folder = base.getChildFile ("all-" + juce::String (units) + "-write-" + juce::String (writeUs));
    folder.createDirectory();
    const auto deviceOut = folder.getChildFile ("device.out");
    auto device = platform.device ({ "--units", std::to_string (units), "--reply-delay-us", "1000",
                                     "--write-us", std::to_string (writeUs),
                                     "--flash-dir", platform.path (folder.getChildFile ("flash")) },
                                   folder, deviceOut);
    if (! waitFor ([&] { return countIn (deviceOut.loadFileAsString(), "plugged in:") == units; }, 60000 * platform.slowness, 50))
    {
        fail (platform.key + ": the virtual units did not plug in: " + deviceOut.loadFileAsString());
        return run;
    }

    const auto out = folder.getChildFile ("update.out");
    const auto server = wineServerOf (platform.winePrefix);
    const auto serverStart = server != 0 ? processCpuSeconds (server) : 0.0;
    const auto deviceStart = processCpuSeconds (device->getPid());
    const auto deviceThreadsStart = threadCpuSeconds (device->getPid());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto updater = platform.updater ({ "--json", "update", "--all", platform.path (package), "--yes" }, folder, out);
    std::map<int, double> threads;
    const auto code = waitAndAccount (*updater, 600000, run.updaterCpu, threads);
    for (const auto& [tid, cpu] : threads)
    {
        if (tid == (int) updater->getPid())
            run.messageThreadCpu = cpu;
        else
            run.busiestOtherThreadCpu = std::max (run.busiestOtherThreadCpu, cpu);
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    run.devicesCpu = processCpuSeconds (device->getPid()) - deviceStart;
    for (const auto& [tid, cpu] : threadCpuSeconds (device->getPid()))
    {
        const auto before = deviceThreadsStart.find (tid);
        run.busiestDeviceThreadCpu = std::max (run.busiestDeviceThreadCpu, cpu - (before != deviceThreadsStart.end() ? before->second : 0.0));
    }
    run.serverCpu = server != 0 ? processCpuSeconds (server) - serverStart : 0.0;

    const auto objects = jsonLines (out);
    const bool ok = code == std::optional<int> (0) && ! objects.empty() && (int) objects.back()["updated"] == units;
    if (! ok)
    {
        fail (platform.key + ": update --all on " + juce::String (units) + " units did not update them all:\n"
              + out.loadFileAsString());
        return run;
    }
    device->kill (SIGINT);
    device->wait (20000 * platform.slowness);
    run.seconds = seconds;
    return run;
}

/** One and four units with the same write cost, in the same run: their times,
    what the cores allow and who kept them busy. */
void oneAndFour (const Platform& platform, const juce::File& base, const juce::File& package, int writeUs, const juce::String& kind)
{
    const auto key = platform.key + kind;
    const auto one = updateAll (platform, base, package, 1, writeUs);
    const auto four = updateAll (platform, base, package, 4, writeUs);
    if (one.seconds <= 0 || four.seconds <= 0)
        return;

    const int cores = allowedCores();
    record (key + "all_1_unit_s", one.seconds);
    record (key + "all_4_units_s", four.seconds);
    record (key + "all_4_to_1_ratio", four.seconds / one.seconds);
    // Only what this run's own processes used (the updater, the virtual
    // devices), over the cores it may use: four units can be no faster than
    // four times one unit's CPU spread over them.
    const auto oneCpu = one.updaterCpu + one.devicesCpu;
    record (key + "all_1_cpu_s", oneCpu);
    record (key + "all_4_cpu_s", four.updaterCpu + four.devicesCpu);
    record (key + "all_1_cores_busy", oneCpu / one.seconds);
    record (key + "all_4_cores_busy", (four.updaterCpu + four.devicesCpu) / four.seconds);
    record (key + "all_cores_allowed", cores);
    const auto floor = std::max (one.seconds, 4 * oneCpu / cores);
    record (key + "all_4_core_floor_s", floor);
    record (key + "all_4_to_core_floor_ratio", four.seconds / floor);
    // What the four units may wait on: the updater's one message thread,
    // which reads every unit's replies, and its busiest other thread.
    record (key + "all_4_message_thread_cores_busy", four.messageThreadCpu / four.seconds);
    record (key + "all_4_busiest_other_thread_cores_busy", four.busiestOtherThreadCpu / four.seconds);
    record (key + "all_4_updater_cores_busy", four.updaterCpu / four.seconds);
    record (key + "all_4_devices_cores_busy", four.devicesCpu / four.seconds);
    record (key + "all_4_busiest_device_thread_cores_busy", four.busiestDeviceThreadCpu / four.seconds);
    if (! platform.winePrefix.empty())
    {
        // Wine's server is one thread for every Wine process of the prefix.
        record (key + "all_1_server_cores_busy", one.serverCpu / one.seconds);
        record (key + "all_4_server_cores_busy", four.serverCpu / four.seconds);
    }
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

    // An instant write, as the virtual device's by default, and one that
    // takes a full-speed interrupt transfer's frame.
    oneAndFour (platform, base.path, package, 0, "");
    oneAndFour (platform, base.path, package, 1000, "write_1ms_");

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
            if (const auto prefix = wineEnvironment().find ("WINEPREFIX"); prefix != wineEnvironment().end())
                wine.winePrefix = prefix->second;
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
