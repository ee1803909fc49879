// Benchmark of whole main-image updates against the in-process virtual
// KVL-330: the updater's own cost per exchange with an instant device, the
// wake-ups of its threads per exchange, how close it comes to the floor set
// by a 1 ms device, how often the transfer screen repaints, its peak memory,
// and the time to check one 2 MiB image. Writes its figures as JSON to argv[1].
#include "../tests/support/engine_harness.h"
#include "look/ProgressLookAndFeel.h"
#include "update/ReportProtocol.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace
{
struct RunFigures
{
    double wallSeconds = 0;        // from Start to the worker's end
    double fixedWaitSeconds = 0;   // the worker's own 1 ms and 100 ms turn waits in that span
    std::uint64_t exchanges = 0;   // reports answered in the whole update
    std::uint64_t timedExchanges = 0;
    double cpuSeconds = 0;         // CPU time of every thread of the process in that span
    long long wakeups = 0;         // voluntary context switches of the updater's threads in that span
    double paintsPerSecond = 0;    // of the progress bar, when the screen was shown
    bool done = false;
};

/** Voluntary context switches of every thread of this process but the
    virtual device's: each is a thread going to sleep to be woken again. */
long long updaterWakeups()
{
    long long total = 0;
    const juce::File tasks ("/proc/self/task");

    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() == "kvl-device")
            continue;

        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}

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

    const auto before = run.device->exchanges();
    const auto cpuStart = processCpuSeconds();
    const auto wakeupsStart = updaterWakeups();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.pressAdvance();
    run.waitForWorker (600000);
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

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const double checkMs = imageCheckMs();
    std::printf ("image check: %.2f ms\n", checkMs);

    const auto fast = fullUpdate (0);
    const double overheadUs = (fast.wallSeconds - fast.fixedWaitSeconds) / (double) fast.timedExchanges * 1e6;
    const double cpuUs = fast.cpuSeconds / (double) fast.timedExchanges * 1e6;
    std::printf ("instant device: %llu exchanges, %.2f s, fixed waits %.3f s, %.1f us per exchange (%.1f us CPU)\n",
                 (unsigned long long) fast.exchanges, fast.wallSeconds, fast.fixedWaitSeconds, overheadUs, cpuUs);

    const double wakeupsPerExchange = (double) fast.wakeups / (double) fast.timedExchanges;
    std::printf ("wake-ups of the updater's threads: %.2f per exchange\n", wakeupsPerExchange);

    const auto usb = fullUpdate (1000);
    const double usbFloor = (double) usb.timedExchanges * 0.001 + usb.fixedWaitSeconds;
    std::printf ("1 ms device: %.2f s against a floor of %.2f s (%.2f wake-ups per exchange)\n", usb.wallSeconds, usbFloor,
                 (double) usb.wakeups / (double) usb.timedExchanges);

    const auto shown = fullUpdate (0, true);
    std::printf ("transfer screen: %.1f progress bar paints a second over %.2f s\n", shown.paintsPerSecond, shown.wallSeconds);

    struct rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);

    auto* json = new juce::DynamicObject();
    json->setProperty ("exchanges", (juce::int64) fast.exchanges);
    json->setProperty ("fast_wall_s", fast.wallSeconds);
    json->setProperty ("fixed_wait_s", fast.fixedWaitSeconds);
    json->setProperty ("overhead_us_per_exchange", overheadUs);
    json->setProperty ("cpu_us_per_exchange", cpuUs);
    json->setProperty ("wakeups_per_exchange", wakeupsPerExchange);
    json->setProperty ("usb_wakeups_per_exchange", (double) usb.wakeups / (double) usb.timedExchanges);
    json->setProperty ("transfer_paints_per_s", shown.paintsPerSecond);
    json->setProperty ("usb_wall_s", usb.wallSeconds);
    json->setProperty ("usb_floor_s", usbFloor);
    json->setProperty ("usb_ratio", usb.wallSeconds / usbFloor);
    json->setProperty ("peak_rss_mib", (double) usage.ru_maxrss / 1024.0);
    json->setProperty ("image_check_ms", checkMs);
    json->setProperty ("update_completed", fast.done && usb.done && shown.done);

    const juce::var result (json);
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithText (juce::JSON::toString (result)))
        return 1;

    return fast.done && usb.done && shown.done ? 0 : 1;
}
