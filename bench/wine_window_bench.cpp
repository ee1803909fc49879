// Benchmark of the x64 Windows program under Wine, beside the Linux figures:
// the window at rest on each screen but the transfer and with the language
// list open (the pointer over it, then away), and a whole update
// with the virtual device. A Windows program's threads are Linux threads of
// the Wine loader's process, so they are read from /proc as on Linux:
// wake-ups (context switches of all its threads) and CPU time; wineserver's
// share is left out. The pointer rests off the window, since Wine polls it
// every 400 ms while it is over one (see docs/benchmarks.md). Writes its figures as
// JSON to argv[1]; without a Windows build it writes none.
#include "WineSession.h"

#include <cstdio>
#include <functional>
#include <fstream>

using namespace kvltest;

namespace
{
constexpr int quietSeconds = 8;

struct Sample
{
    std::map<std::string, long long> switches;   // by thread id
    std::map<std::string, long long> threadCpu;  // nanoseconds, by thread id
    std::map<std::string, std::string> names;    // by thread id
    long long cpuNanoseconds = 0;
};

Sample sample (int pid)
{
    Sample s;
    const juce::File tasks ("/proc/" + std::to_string (pid) + "/task");
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        long long count = 0;
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                count += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        s.switches[task.getFileName().toStdString()] = count;
        const auto id = task.getFileName().toStdString();
        const auto cpu = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false)[0]
                             .getLargeIntValue();
        s.threadCpu[id] = cpu;
        s.cpuNanoseconds += cpu;
        s.names[id] = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
    }
    return s;
}

/** Switches from before to after; a thread that ended meanwhile counts up to its last sample. */
long long switchesBetween (const Sample& before, const Sample& after)
{
    long long total = 0;
    for (const auto& [thread, count] : after.switches)
        total += count - (before.switches.count (thread) != 0 ? before.switches.at (thread) : 0);
    return total;
}

juce::DynamicObject* figures = new juce::DynamicObject();
bool allOk = true;

void record (const juce::String& key, const juce::var& value)
{
    figures->setProperty (key, value);
    std::printf ("%-40s %s\n", key.toRawUTF8(), value.toString().toRawUTF8());
}

void measureQuiet (const juce::String& screen, int pid)
{
    // After a key JUCE looks which window is active at 10 ms, then twice as
    // long each time, for 2.55 s: the screen is at rest after that.
    juce::Thread::sleep (3000);
    const auto before = sample (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (quietSeconds * 1000);
    const auto after = sample (pid);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    record ("wine_idle_" + screen + "_wakeups_per_s", (double) switchesBetween (before, after) / seconds);
    record ("wine_idle_" + screen + "_cpu_percent", (double) (after.cpuNanoseconds - before.cpuNanoseconds) / 1e9 / seconds * 100.0);

    // Which threads they are, so a figure over its goal says where to look.
    for (const auto& [thread, count] : after.switches)
    {
        const auto wakeups = count - (before.switches.count (thread) != 0 ? before.switches.at (thread) : 0);
        const auto cpu = after.threadCpu.at (thread) - (before.threadCpu.count (thread) != 0 ? before.threadCpu.at (thread) : 0);
        if (wakeups > 0 || cpu > 0)
            std::printf ("    thread %-8s %-16s %7.1f wake-ups/s %7.3f %%\n", thread.c_str(), after.names.at (thread).c_str(),
                         (double) wakeups / seconds, (double) cpu / 1e9 / seconds * 100.0);
    }
}

void movePointerOff (const XSession& session, Window w)
{
    const auto area = session.clientArea (w);
    Process move ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (area.getRight() + 50),
                    std::to_string (area.getBottom() + 50) }, { { "DISPLAY", session.name() } });
    move.wait (10000);
}

struct Run
{
    WindowsInstallation install;
    std::unique_ptr<Process> device, app;
    Window window = 0;

    bool open (const XSession& session)
    {
        app = install.startUpdater (session);
        window = session.waitForWindowOf (app->getPid(), 60000);
        if (window == 0)
            return false;
        waitFor ([&] { return session.activeWindow() == window; }, 10000);
        movePointerOff (session, window);
        return true;
    }

    ~Run()
    {
        for (auto* process : { app.get(), device.get() })
            if (process != nullptr)
                process->kill (SIGKILL);
        waitForWineToSettle();
    }
};

/** Context switches of a whole run of the exchange probe (tests/windows/probe)
    of so many exchanges, or -1 when it failed. */
long long probeRun (const XSession& session, WindowsInstallation& install, int exchanges)
{
    const auto out = install.folder.path.getChildFile ("probe.out");
    auto probe = startWindowsProgram (session, windowsBinDir().getChildFile ("exchange_probe.exe").getFullPathName().toStdString(),
                                      { std::to_string (exchanges) }, "en_US.UTF-8", install.folder.path, out);
    std::map<std::string, long long> lastSeen;
    while (probe->running())
    {
        for (const auto& [thread, count] : sample (probe->getPid()).switches)
            lastSeen[thread] = count;
        juce::Thread::sleep (50);
    }
    if (probe->wait (0) != std::optional<int> (0))
        return -1;
    long long total = 0;
    for (const auto& [thread, count] : lastSeen)
        total += count;
    return total;
}

/** Wine's own floor for a report exchange: the probe's switches per
    exchange, its start and end taken out by the difference of two runs. */
void floorRuns (const XSession& session)
{
    if (! windowsBinDir().getChildFile ("exchange_probe.exe").existsAsFile())
    {
        std::printf ("no exchange_probe.exe (the x64 test programs are not built): no floor\n");
        return;
    }

    WindowsInstallation install;
    auto device = install.startDevice (session);
    constexpr int shortRun = 2000, longRun = 20000;
    const auto few = probeRun (session, install, shortRun);
    const auto many = probeRun (session, install, longRun);
    device->kill (SIGKILL);
    waitForWineToSettle();
    if (few < 0 || many < 0)
    {
        allOk = false;
        return;
    }
    record ("wine_floor_wakeups_per_exchange", (double) (many - few) / (double) (longRun - shortRun));
}

/** Presses Start and follows the transfer until its progress bar goes,
    calling eachLook every 100 ms with whether the bar is shown. False when
    the bar never came or never went. */
bool followTransfer (const XSession& session, Window window, const std::function<void (bool barShown)>& eachLook)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    session.typeKeys ({ "Return" });
    bool shown = false;
    while (juce::Time::getMillisecondCounterHiRes() - start < 600000)
    {
        juce::Thread::sleep (100);
        const bool bar = session.screenshot (window).getPixelAt (21, 75) == juce::Colour (0xFF080808);
        eachLook (bar);
        shown = shown || bar;
        if (shown && ! bar)
            return true;
        if (! shown && juce::Time::getMillisecondCounterHiRes() - start > 15000)
            return false;
    }
    return false;
}

/** Lines of a Wine trace that name a call. */
long long callsIn (const juce::File& trace, const char* call)
{
    juce::StringArray lines;
    lines.addLines (trace.loadFileAsString());
    long long calls = 0;
    for (const auto& line : lines)
        if (line.contains (call))
            ++calls;
    return calls;
}

/** How often the progress bar is drawn during a whole update: Wine's
    BeginPaint calls (WINEDEBUG=trace+win) while the bar is shown. A run of
    its own, since the trace costs the program time. */
void paintRun (const XSession& session)
{
    Run run;
    allOk = allOk && run.install.addMainImage();
    run.device = run.install.startDevice (session);
    setenv ("WINEDEBUG", "trace+win", 1);
    const bool opened = run.open (session);
    unsetenv ("WINEDEBUG");
    if (! opened)
    {
        allOk = false;
        return;
    }

    session.typeKeys ({ "Return" });
    juce::Thread::sleep (3000);
    const auto trace = run.install.updaterLog;
    double shownAt = 0, goneAt = 0;
    long long paintsAtShown = 0, paintsAtGone = 0;
    const bool ended = followTransfer (session, run.window, [&] (bool bar) {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (bar && shownAt == 0)
        {
            shownAt = now;
            paintsAtShown = callsIn (trace, ":NtUserBeginPaint");
        }
        else if (! bar && shownAt != 0)
        {
            goneAt = now;
            paintsAtGone = callsIn (trace, ":NtUserBeginPaint");
        }
    });
    if (! ended)
    {
        allOk = false;
        return;
    }
    record ("wine_transfer_paints_per_s", (double) (paintsAtGone - paintsAtShown) / ((goneAt - shownAt) / 1000.0));
}

/** The open list: the program's largest window beside the main one (JUCE's drop shadows are windows too). */
Window listWindowOf (const XSession& session, int pid, Window main)
{
    Window list = 0;
    int largest = 0;
    for (auto w : session.mappedWindowsOf (pid))
    {
        const auto area = session.clientArea (w);
        if (w != main && area.getWidth() * area.getHeight() > largest)
        {
            largest = area.getWidth() * area.getHeight();
            list = w;
        }
    }
    return list;
}

/** The language list open, the pointer resting over it, then away from it and the window. */
void listRun (const XSession& session)
{
    Run run;
    if (! run.open (session))
    {
        allOk = false;
        return;
    }
    const auto pid = run.app->getPid();
    const auto pointerTo = [&] (int x, int y)
    {
        Process move ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (x), std::to_string (y) },
                      { { "DISPLAY", session.name() } });
        move.wait (10000);
    };
    // The box takes the focus with Tab and opens with Return; under Wine a
    // Return soon after the window opened now and then opens nothing.
    juce::Thread::sleep (500);
    session.typeKeys ({ "Tab" });
    juce::Thread::sleep (500);
    const auto opened = [&] { const auto w = listWindowOf (session, pid, run.window); return w != 0 && session.clientArea (w).getHeight() >= 200; };
    for (int attempt = 0; attempt < 2 && ! opened(); ++attempt)
    {
        session.typeKeys ({ "Return" });
        waitFor (opened, 8000);
    }
    if (! opened())
    {
        std::printf ("    the language list did not open\n");
        allOk = false;
        return;
    }
    const auto list = session.clientArea (listWindowOf (session, pid, run.window));
    pointerTo (list.getCentreX(), list.getY() + list.getHeight() / 3);
    measureQuiet ("list_open_over", pid);
    const auto screen = session.clientArea (DefaultRootWindow (session.dpy()));
    pointerTo (screen.getRight() - 5, screen.getBottom() - 5);
    measureQuiet ("list_open_away", pid);
    // A list that closed meanwhile would have measured the plain screen.
    if (! opened())
    {
        std::printf ("    the language list closed while the pointer rested\n");
        allOk = false;
    }
}

void screenRuns (const XSession& session)
{
    {
        // Not connected: OK with neither device nor package.
        Run run;
        allOk = allOk && run.open (session);
        if (run.window == 0)
            return;
        session.typeKeys ({ "Return" });
        measureQuiet ("not_connected", run.app->getPid());
    }

    Run run;
    allOk = allOk && run.install.addMainImage();
    const auto reports = run.install.folder.path.getChildFile ("reports.log");
    run.device = run.install.startDevice (session, { "--log", windowsPath (reports) });
    if (! run.open (session))
    {
        allOk = false;
        return;
    }
    measureQuiet ("language_en", run.app->getPid());
    session.typeKeys ({ "Return" });
    measureQuiet ("ready", run.app->getPid());

    // The whole update, from Start until its progress bar goes, sampled
    // often enough to keep the worker's switches from before it ends.
    const auto pid = run.app->getPid();
    const auto repliesBefore = repliesLogged (reports);
    const auto before = sample (pid);
    auto lastSeen = before.switches;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool ended = followTransfer (session, run.window, [&] (bool) {
        for (const auto& [thread, count] : sample (pid).switches)
            lastSeen[thread] = count;
    });
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    Sample all;
    all.switches = lastSeen;
    allOk = allOk && ended;
    record ("wine_transfer_s", seconds);
    const auto exchanges = repliesLogged (reports) - repliesBefore;
    const auto wakeups = switchesBetween (before, all);
    record ("wine_transfer_exchanges", (double) exchanges);
    record ("wine_transfer_wakeups", (double) wakeups);
    if (exchanges > 0)
        record ("wine_wakeups_per_exchange", (double) wakeups / (double) exchanges);

    measureQuiet ("done", pid);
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

    if (! windowsBinDir().getChildFile ("Kvl330UpdateProgram.exe").existsAsFile())
    {
        std::printf ("no x64 Windows build in %s (scripts/build-windows --shipped-only x64): skipped\n",
                     windowsBinDir().getFullPathName().toRawUTF8());
        return out.replaceWithText ("{}") ? 0 : 1;
    }

    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    XSession session;
    if (! session.ok() || wineEnvironment().empty())
    {
        std::fprintf (stderr, "no X session or no Wine prefix\n");
        return 1;
    }

    screenRuns (session);
    listRun (session);
    paintRun (session);
    floorRuns (session);
    record ("wine_completed", allOk);

    const juce::var result (figures);
    if (! out.replaceWithText (juce::JSON::toString (result)))
        return 1;
    return allOk ? 0 : 1;
}
