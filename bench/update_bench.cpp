// Benchmark of whole main-image updates against the in-process virtual
// KVL-330: the updater's own cost per exchange with an instant device, the
// wake-ups of its threads per exchange, how close it comes to the floor set
// by a 1 ms device (the delay that device was measured to keep, so that the
// ratio is the updater's overhead alone), how often the transfer screen repaints, its peak memory,
// and the time to check one 2 MiB image. Writes its figures as JSON to argv[1].
#include "../tests/support/engine_harness.h"
#include "look/ProgressLookAndFeel.h"
#include "update/ReportProtocol.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
struct RunFigures
{
    double wallSeconds = 0;        // from Start to the worker's end
    double fixedWaitSeconds = 0;   // the worker's own 1 ms and 100 ms turn waits in that span
    std::uint64_t exchanges = 0;   // reports answered in the whole update
    std::uint64_t timedExchanges = 0;
    double deviceReplySeconds = 0; // the device's own time from each report to its reply, summed
    std::uint64_t deviceReplies = 0;
    double cpuSeconds = 0;         // CPU time of every thread of the process in that span
    long long wakeups = 0;         // voluntary context switches of the updater's threads in that span
    double updaterRunDelay = 0;    // seconds the updater's threads waited for a CPU in that span
    double deviceRunDelay = 0;     // the same for the virtual device's thread
    double paintsPerSecond = 0;    // of the progress bar, when the screen was shown
    std::map<juce::String, long long> wakeupsByRole;   // the updater's threads' share of wakeups
    bool done = false;
};

/** Voluntary context switches of one thread, from /proc/self/task/TID. */
long long voluntarySwitches (const juce::File& task)
{
    juce::StringArray lines;
    lines.addLines (task.getChildFile ("status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

/** Voluntary context switches of every thread of this process, ended ones
    included, but the virtual device's: each is a thread going to sleep to be
    woken again. */
long long updaterWakeups()
{
    struct rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    long long total = usage.ru_nvcsw;

    const juce::File tasks ("/proc/self/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() == "kvl-device")
            total -= voluntarySwitches (task);
    }
    return total;
}

/** What a thread of the updater is for, from its id and name. */
juce::String roleOf (const juce::String& tid, const juce::String& name)
{
    if (tid == juce::String ((int) ::getpid()))
        return "message_thread";
    if (name == "UpdatingThread")
        return "worker";
    if (name == "JUCE Timer")
        return "timer_thread";
    return "other";
}

/** Time each thread of this process has spent waiting for a CPU
    (schedstat's run delay, ns), by thread id; "device" marks the virtual
    device's. Also each thread's voluntary context switches, to say which
    thread's wake-ups an exchange costs. */
struct RunDelays
{
    std::map<juce::String, std::pair<bool, long long>> byThread;
    std::map<juce::String, std::pair<juce::String, long long>> switchesByThread;   // by id: role, count

    void sample()
    {
        const juce::File tasks ("/proc/self/task");
        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false);
            if (fields.size() < 2)
                continue;
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();
            const bool device = name == "kvl-device";
            byThread[task.getFileName()] = { device, fields[1].getLargeIntValue() };
            if (! device)
                switchesByThread[task.getFileName()] = { roleOf (task.getFileName(), name), voluntarySwitches (task) };
        }
    }

    /** Voluntary switches since start, summed by the thread's role. */
    std::map<juce::String, long long> switchesSince (const RunDelays& start) const
    {
        std::map<juce::String, long long> result;
        for (const auto& [tid, entry] : switchesByThread)
        {
            const auto before = start.switchesByThread.find (tid);
            result[entry.first] += entry.second - (before != start.switchesByThread.end() ? before->second.second : 0);
        }
        return result;
    }

    /** Seconds waited since start, of the updater's threads or of the device's. */
    double since (const RunDelays& start, bool device) const
    {
        long long total = 0;
        for (const auto& [tid, entry] : byThread)
        {
            if (entry.first != device)
                continue;
            const auto before = start.byThread.find (tid);
            total += entry.second - (before != start.byThread.end() ? before->second.second : 0);
        }
        return (double) total / 1e9;
    }
};

/** The program's progress bar look, counting what it draws. */
struct CountingProgressLook : ProgressLookAndFeel
{
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                          double value, const juce::String& text) override
    {
        ++paints;
        ProgressLookAndFeel::drawProgressBar (g, bar, width, height, value, text);
    }

    std::atomic<int> paints { 0 };
};

/** The worker sleeps 1 ms at the top of each turn, 100 ms while it polls a
    block's status. From Start on, its turns are: begin, then per block the
    block start, data and checksum turns plus one turn per status poll, then
    one turn for each region after the last one written. */
double fixedWaits (const std::vector<VirtualDevice::Report>& reports, int lastRegionWritten)
{
    int blocks = 0, polls = 0;
    for (const auto& r : reports)
    {
        blocks += r[1] == protocol::cmdBlockStart ? 1 : 0;
        polls += r[1] == protocol::cmdBlockStatus ? 1 : 0;
    }

    const int shortTurns = 1 + 3 * blocks + (numRegions - 1 - lastRegionWritten);
    return shortTurns * 0.001 + polls * 0.100;
}

double processCpuSeconds()
{
    struct rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
         + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1e6;
}

RunFigures fullUpdate (int replyDelayUs, bool onScreen = false)
{
    VirtualDeviceOptions options;
    options.replyDelayUs = replyDelayUs;
    options.dateCode = 0x20230101;
    engine_harness::UpdateRun run (options);
    run.addMainImage ("1.05", 0x20240315);

    // In a window of its own, as the program shows it, with the bar's
    // drawing counted.
    CountingProgressLook countingLook;
    if (onScreen)
    {
        run.component->setSize (404, 126);
        run.component->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        run.component->setVisible (true);
        run.component->getProgressBar()->setLookAndFeel (&countingLook);
    }

    RunFigures figures;
    if (run.pressOkAndWait() != statusReady)
        return figures;

    // The worker's end and every reply come as messages; a slow look keeps
    // the benchmark's own wake-ups out of the figures.
    run.pumpWakeUpMs = 100;

    const auto before = run.device->exchanges();
    const auto repliesBefore = run.device->replyTimes();
    const auto cpuStart = processCpuSeconds();
    const auto wakeupsStart = updaterWakeups();
    RunDelays delaysStart, delays;
    delaysStart.sample();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.pressAdvance();

    // The worker's figures go with it when it ends, so they are read while it runs.
    double lastSample = 0;
    run.waitForWorker (600000, [&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastSample > 50)
        {
            delays.sample();
            lastSample = now;
        }
    });
    delays.sample();
    figures.updaterRunDelay = delays.since (delaysStart, false);
    figures.wakeupsByRole = delays.switchesSince (delaysStart);
    figures.deviceRunDelay = delays.since (delaysStart, true);
    figures.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    figures.cpuSeconds = processCpuSeconds() - cpuStart;
    figures.wakeups = updaterWakeups() - wakeupsStart;
    figures.paintsPerSecond = countingLook.paints.load() / figures.wallSeconds;

    if (onScreen)
    {
        run.component->getProgressBar()->setLookAndFeel (nullptr);
        run.component->removeFromDesktop();
    }

    figures.done = run.status() == statusDone;
    figures.exchanges = run.device->exchanges();
    figures.timedExchanges = figures.exchanges - before;
    const auto replies = run.device->replyTimes();
    figures.deviceReplySeconds = replies.seconds - repliesBefore.seconds;
    figures.deviceReplies = replies.replies - repliesBefore.replies;
    figures.fixedWaitSeconds = fixedWaits (run.reports(), 3);
    return figures;
}

double imageCheckMs()
{
    const auto folder = juce::File::createTempFile ("kvl-bench-image");
    folder.createDirectory();
    const auto file = folder.getChildFile ("KVL330v105.bin");
    package::writeImage (file, package::makeMainImage ("1.05", 0x20240315));

    std::vector<double> times;
    for (int i = 0; i < 21; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::uint32_t dateCode = 0;
        juce::String version;
        const int result = package::validateImageFile (file, package::mainImageLength, &dateCode, &version);
        times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        if (result != 1)
            std::fprintf (stderr, "image check failed: %d\n", result);
    }

    folder.deleteRecursively();
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }

    // A bare X server lacks some of the atoms JUCE sets on a window.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const double checkMs = imageCheckMs();
    std::printf ("image check: %.2f ms\n", checkMs);

    // The machine is shared, so each figure is taken from several runs, and
    // the one a ratio is taken of is their median, as the round-trip
    // benchmark gives its side of the ratio (the same number of runs, each
    // run's mean per exchange); the runs themselves go beside it as the spread.
    constexpr int fastRuns = 3, usbRuns = 3;
    std::vector<double> overheads, cpus, wakeups, usbRatios, usbWakeups, usbUpdaterDelays, usbDeviceDelays;
    std::vector<double> usbNominalRatios, usbReplyDelays, usbWalls, usbFloors;
    RunFigures fast, usb;
    bool completed = true;

    for (int i = 0; i < fastRuns; ++i)
    {
        fast = fullUpdate (0);
        completed = completed && fast.done;
        overheads.push_back ((fast.wallSeconds - fast.fixedWaitSeconds) / (double) fast.timedExchanges * 1e6);
        cpus.push_back (fast.cpuSeconds / (double) fast.timedExchanges * 1e6);
        wakeups.push_back ((double) fast.wakeups / (double) fast.timedExchanges);
        std::printf ("instant device: %llu exchanges, %.2f s, fixed waits %.3f s, %.1f us per exchange (%.1f us CPU), "
                     "%.2f wake-ups per exchange\n", (unsigned long long) fast.exchanges, fast.wallSeconds,
                     fast.fixedWaitSeconds, overheads.back(), cpus.back(), wakeups.back());
    }

    // The floor is what the device itself took: its measured delay from each
    // report to its reply, which a sleep of 1 ms overshoots by the system's
    // wake-up latency, plus the worker's own fixed waits.
    double usbFloor = 0, usbNominalFloor = 0;
    for (int i = 0; i < usbRuns; ++i)
    {
        usb = fullUpdate (1000);
        completed = completed && usb.done;
        usbFloor = usb.deviceReplySeconds + usb.fixedWaitSeconds;
        usbNominalFloor = (double) usb.timedExchanges * 0.001 + usb.fixedWaitSeconds;
        usbRatios.push_back (usb.wallSeconds / usbFloor);
        usbWalls.push_back (usb.wallSeconds);
        usbFloors.push_back (usbFloor);
        usbNominalRatios.push_back (usb.wallSeconds / usbNominalFloor);
        usbReplyDelays.push_back (usb.deviceReplySeconds / (double) std::max<std::uint64_t> (1, usb.deviceReplies) * 1e6);
        usbWakeups.push_back ((double) usb.wakeups / (double) usb.timedExchanges);
        usbUpdaterDelays.push_back (usb.updaterRunDelay / (double) usb.timedExchanges * 1e6);
        usbDeviceDelays.push_back (usb.deviceRunDelay / (double) usb.timedExchanges * 1e6);
        std::printf ("1 ms device: %.2f s against a floor of %.2f s (device measured at %.1f us a reply; "
                     "%.2f s at exactly 1 ms), %.2f wake-ups per exchange; waiting for a CPU "
                     "per exchange: updater %.1f us, device %.1f us\n", usb.wallSeconds, usbFloor, usbReplyDelays.back(),
                     usbNominalFloor, usbWakeups.back(), usbUpdaterDelays.back(), usbDeviceDelays.back());
        std::printf ("    wake-ups per exchange by thread:");
        for (const auto& [role, count] : usb.wakeupsByRole)
            std::printf (" %s %.3f", role.toRawUTF8(), (double) count / (double) usb.timedExchanges);
        std::printf ("\n");
    }

    const auto shown = fullUpdate (0, true);
    completed = completed && shown.done;
    std::printf ("transfer screen: %.1f progress bar paints a second over %.2f s\n", shown.paintsPerSecond, shown.wallSeconds);

    const auto best = [] (std::vector<double> v) { return *std::min_element (v.begin(), v.end()); };
    const auto median = [] (std::vector<double> v) { std::sort (v.begin(), v.end()); return v[v.size() / 2]; };

    struct rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);

    auto* json = new juce::DynamicObject();
    json->setProperty ("exchanges", (juce::int64) fast.exchanges);
    json->setProperty ("fast_wall_s", fast.wallSeconds);
    json->setProperty ("fixed_wait_s", fast.fixedWaitSeconds);
    const auto list = [] (const std::vector<double>& v)
    {
        juce::Array<juce::var> values;
        for (const auto x : v)
            values.add (x);
        return juce::var (values);
    };
    json->setProperty ("overhead_us_per_exchange", median (overheads));
    json->setProperty ("overhead_us_per_exchange_best", best (overheads));
    json->setProperty ("overhead_us_per_exchange_runs", list (overheads));
    json->setProperty ("cpu_us_per_exchange", median (cpus));
    json->setProperty ("wakeups_per_exchange", median (wakeups));
    json->setProperty ("usb_wakeups_per_exchange", median (usbWakeups));
    // Of the last 1 ms run: which thread's wake-ups they are (sampled every 50 ms, so a little short).
    auto* byRole = new juce::DynamicObject();
    for (const auto& [role, count] : usb.wakeupsByRole)
        byRole->setProperty (role, (double) count / (double) usb.timedExchanges);
    json->setProperty ("usb_wakeups_per_exchange_by_thread", juce::var (byRole));
    json->setProperty ("transfer_paints_per_s", shown.paintsPerSecond);
    // The median run's wall time and floor, so that the ratio of the two is usb_ratio.
    std::vector<size_t> order (usbRatios.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return usbRatios[a] < usbRatios[b]; });
    const auto middle = order[order.size() / 2];
    json->setProperty ("usb_wall_s", usbWalls[middle]);
    json->setProperty ("usb_floor_s", usbFloors[middle]);
    json->setProperty ("usb_ratio", median (usbRatios));
    json->setProperty ("usb_ratio_best", best (usbRatios));
    json->setProperty ("usb_ratio_runs", list (usbRatios));
    json->setProperty ("usb_device_delay_us", median (usbReplyDelays));
    json->setProperty ("usb_ratio_nominal", median (usbNominalRatios));
    json->setProperty ("usb_cpu_wait_us_per_exchange_updater", median (usbUpdaterDelays));
    json->setProperty ("usb_cpu_wait_us_per_exchange_device", median (usbDeviceDelays));
    json->setProperty ("peak_rss_mib", (double) usage.ru_maxrss / 1024.0);
    json->setProperty ("image_check_ms", checkMs);
    json->setProperty ("update_completed", completed);

    const juce::var result (json);
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithText (juce::JSON::toString (result)))
        return 1;

    return completed ? 0 : 1;
}
