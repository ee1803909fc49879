// Benchmark of the real program at rest: the Release executable in a window
// under a private Xvfb with openbox, read from /proc while nobody touches it.
// For each screen but the transfer (and with the language list open, the pointer
// resting over it and away from it): CPU time
// and wake-ups (context switches of all its threads) over a quiet spell, and
// which threads woke; per language: the time from start to
// a visible window and the resident memory, peak included, after the language
// list was opened and closed. Writes its figures as JSON to argv[1].
#include "XSession.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace kvltest;

namespace
{
constexpr int quietSeconds = 10;

// KVL_PROGRAM_DIR measures another build of the program (an older one, say).
juce::File programs()
{
    const char* other = std::getenv ("KVL_PROGRAM_DIR");
    return other != nullptr && *other != '\0' ? juce::File (other) : binDir();
}

/** CPU time (user and system) of a whole process, in clock ticks. */
long long cpuTicks (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return -1;

    std::istringstream fields (text.substr (close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i)
    {
        if (i == 14) utime = std::stoll (field);
        if (i == 15) { stime = std::stoll (field); break; }
    }
    return utime + stime;
}

/** CPU time of a whole process in seconds: the sum of its threads' time on a
    CPU from /proc/PID/task/TID/schedstat (nanoseconds; a tick of /proc/PID/stat
    is 10 ms, too coarse for an idle window), or from the ticks where the
    kernel keeps no schedstat. */
double cpuSeconds (pid_t pid)
{
    const juce::File tasks ("/proc/" + std::to_string (pid) + "/task");
    long long nanoseconds = 0;
    bool found = false;
    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false);
        if (fields.isEmpty())
            continue;
        nanoseconds += fields[0].getLargeIntValue();
        found = true;
    }
    return found ? (double) nanoseconds / 1e9 : (double) cpuTicks (pid) / (double) ::sysconf (_SC_CLK_TCK);
}

/** Context switches (voluntary and not) of each thread, by "name/tid". */
std::map<std::string, long long> switchesByThread (pid_t pid)
{
    std::map<std::string, long long> result;
    const juce::File tasks ("/proc/" + std::to_string (pid) + "/task");

    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim();
        long long count = 0;
        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
                count += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        result[(name + "/" + task.getFileName()).toStdString()] = count;
    }
    return result;
}

long long statusKb (pid_t pid, const char* key)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + std::to_string (pid) + "/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}

struct Quiet
{
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    std::string busiest;   // the threads that woke, with their rates
};

/** Leaves the program alone for a while and reads what it spent meanwhile. */
Quiet measureQuiet (pid_t pid)
{
    juce::Thread::sleep (1500);   // let start-up work and the first paints settle
    const auto cpuBefore = cpuSeconds (pid);
    const auto before = switchesByThread (pid);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    juce::Thread::sleep (quietSeconds * 1000);

    const auto cpuAfter = cpuSeconds (pid);
    const auto after = switchesByThread (pid);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    Quiet q;
    q.cpuPercent = (cpuAfter - cpuBefore) / seconds * 100.0;
    long long total = 0;
    for (const auto& [thread, count] : after)
    {
        const auto was = before.count (thread) != 0 ? before.at (thread) : 0;
        total += count - was;
        if (count - was > 0)
            q.busiest += thread + " " + juce::String ((double) (count - was) / seconds, 1).toStdString() + "/s; ";
    }
    q.wakeupsPerSecond = (double) total / seconds;
    return q;
}

struct Language
{
    const char* key;
    const char* locale;
};

const Language languages[] = { { "en", "en_US.UTF-8" }, { "ja", "ja_JP.UTF-8" },
                               { "ko", "ko_KR.UTF-8" }, { "zh", "zh_CN.UTF-8" } };

juce::DynamicObject* figures = new juce::DynamicObject();
bool allOk = true;

void record (const juce::String& key, const juce::var& value)
{
    figures->setProperty (key, value);
    std::printf ("%-34s %s\n", key.toRawUTF8(), value.toString().toRawUTF8());
}

void recordQuiet (const juce::String& screen, const Quiet& q)
{
    record ("idle_" + screen + "_cpu_percent", q.cpuPercent);
    record ("idle_" + screen + "_wakeups_per_s", q.wakeupsPerSecond);
    std::printf ("    threads: %s\n", q.busiest.c_str());
}

struct Folder
{
    PrivateFolder folder;
    juce::File programDir, runtime;

    Folder()
    {
        programDir = folder.path.getChildFile ("updater");
        programDir.createDirectory();
        for (auto name : { "Kvl330UpdateProgram", "libkvl330hid.so", "libkvlmessagequeue.so" })
            programs().getChildFile (name).copyFileTo (programDir.getChildFile (name));
        programDir.getChildFile ("Kvl330UpdateProgram").setExecutePermission (true);
        runtime = folder.path.getChildFile ("runtime");
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    }
};

/** Start to mapped window, in ms; the program is left running in app. */
double startAndTime (const XSession& session, const Folder& folder, const char* locale, std::unique_ptr<Updater>& app,
                     Window& window)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    app = std::make_unique<Updater> (session, folder.runtime, locale, folder.programDir);
    waitFor ([&]
    {
        const auto mapped = session.mappedWindowsOf (app->process.getPid());
        window = mapped.empty() ? 0 : mapped.front();
        return window != 0;
    }, 15000, 2);
    return window != 0 ? juce::Time::getMillisecondCounterHiRes() - start : -1.0;
}

void stop (std::unique_ptr<Updater>& app)
{
    if (app == nullptr)
        return;
    app->process.kill (SIGTERM);
    app->process.wait (5000);
    app.reset();
}

void languageRuns (const XSession& session)
{
    // Start times first, the languages taking turns, so that a change in the
    // machine's load falls on all of them alike; the median of each.
    constexpr int rounds = 7;
    std::map<std::string, std::vector<double>> starts;
    {
        Folder folder;
        for (int round = 0; round < rounds; ++round)
        {
            for (const auto& language : languages)
            {
                std::unique_ptr<Updater> app;
                Window window = 0;
                starts[language.key].push_back (startAndTime (session, folder, language.locale, app, window));
                stop (app);
            }
        }
    }

    double englishStart = 0;
    for (const auto& language : languages)
    {
        auto& times = starts[language.key];
        std::sort (times.begin(), times.end());
        const double startMs = times[times.size() / 2];
        allOk = allOk && times.front() > 0;
        record (juce::String ("start_ms_") + language.key, startMs);
        if (juce::String (language.key) == "en")
            englishStart = startMs;
        else if (englishStart > 0)
            record (juce::String ("start_ratio_") + language.key, startMs / englishStart);
    }

    for (const auto& language : languages)
    {
        Folder folder;
        std::unique_ptr<Updater> app;
        Window window = 0;
        allOk = allOk && startAndTime (session, folder, language.locale, app, window) > 0;

        const auto pid = app->process.getPid();
        recordQuiet (juce::String ("language_") + language.key, measureQuiet (pid));

        // The list draws every language's name in its own font. The pointer settles on the box before the click, or the box may miss it.
        const auto area = session.clientArea (window);
        Process move ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (area.getX() + 200),
                        std::to_string (area.getY() + area.getHeight() - 70) }, { { "DISPLAY", session.name() } });
        move.wait (10000);
        juce::Thread::sleep (300);

        // A click that only brought the window to the front opens nothing; click again then.
        bool listOpened = false;
        for (int attempt = 0; attempt < 3 && ! listOpened; ++attempt)
        {
            Process click ({ "/usr/bin/xdotool", "click", "1" }, { { "DISPLAY", session.name() } });
            click.wait (10000);
            listOpened = waitFor ([&] { return session.mappedWindowsOf (pid).size() > 1; }, 2000, 50);
        }
        juce::Thread::sleep (500);
        // The open list is a window of its own, at rest like the others: with
        // the pointer resting over one of its entries, and resting away from
        // it and from the program's window.
        if (listOpened && juce::String (language.key) == "en")
        {
            Window list = 0;
            for (const auto w : session.mappedWindowsOf (pid))
                if (w != window)
                    list = w;
            const auto listArea = session.clientArea (list);
            const auto movePointer = [&] (int x, int y)
            {
                Process to ({ "/usr/bin/xdotool", "mousemove", "--sync", std::to_string (x), std::to_string (y) },
                            { { "DISPLAY", session.name() } });
                to.wait (10000);
            };
            movePointer (listArea.getCentreX(), listArea.getY() + listArea.getHeight() / 3);
            recordQuiet ("list_open_over", measureQuiet (pid));
            const auto screen = session.clientArea (DefaultRootWindow (session.dpy()));
            movePointer (screen.getRight() - 5, screen.getBottom() - 5);
            const bool stillOpen = session.mappedWindowsOf (pid).size() > 1;
            recordQuiet ("list_open_away", measureQuiet (pid));
            // The list must still be open after both: a list that closed would measure the plain screen.
            listOpened = stillOpen && session.mappedWindowsOf (pid).size() > 1;
            if (! listOpened)
                std::printf ("    the language list closed while the pointer rested\n");
        }
        session.typeKeys ({ "Escape" });
        juce::Thread::sleep (1000);

        record (juce::String ("rss_mib_") + language.key, (double) statusKb (pid, "VmRSS:") / 1024.0);
        record (juce::String ("peak_rss_mib_") + language.key, (double) statusKb (pid, "VmHWM:") / 1024.0);
        if (! listOpened)
            std::printf ("    the language list did not open\n");
        allOk = allOk && listOpened;
        stop (app);
    }
}

/** The screens that need a device or a package: ready, not connected, done. */
void screenRuns (const XSession& session)
{
    Folder folder;
    std::unique_ptr<Updater> app;
    Window window = 0;

    // Not connected: OK with neither device nor package.
    startAndTime (session, folder, "en_US.UTF-8", app, window);
    juce::Thread::sleep (500);
    session.typeKeys ({ "Return" });
    recordQuiet ("not_connected", measureQuiet (app->process.getPid()));
    stop (app);

    const auto image = folder.programDir.getChildFile ("KVL330v105.bin");
    Process maker ({ programs().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-main",
                     image.getFullPathName().toStdString(), "--version", "1.05", "--date-code", "20250601" }, {});
    allOk = allOk && maker.wait (20000) == std::optional<int> (0);

    const auto deviceLog = folder.folder.path.getChildFile ("device.out");
    Process device ({ programs().getChildFile ("kvl330-virtual").getFullPathName().toStdString(),
                      "--version", "1.02", "--date-code", "20240101", "--reply-delay-us", "0",
                      "--flash-dir", folder.folder.path.getChildFile ("flash").getFullPathName().toStdString() },
                    { { "XDG_RUNTIME_DIR", folder.runtime.getFullPathName().toStdString() } }, juce::File(), deviceLog);
    waitFor ([&] { return deviceLog.loadFileAsString().contains ("plugged in:"); }, 10000);

    startAndTime (session, folder, "en_US.UTF-8", app, window);
    juce::Thread::sleep (500);
    session.typeKeys ({ "Return" });
    recordQuiet ("ready", measureQuiet (app->process.getPid()));

    // Start; with an instant device the transfer takes a few seconds, and
    // the worker thread ends with it.
    session.typeKeys ({ "Return" });
    const bool ended = waitFor ([&]
    {
        for (const auto& [thread, count] : switchesByThread (app->process.getPid()))
            if (juce::String (thread).startsWith ("UpdatingThread/"))
                return false;
        return true;
    }, 120000, 100);
    allOk = allOk && ended;
    recordQuiet ("done", measureQuiet (app->process.getPid()));
    stop (app);
    device.kill (SIGTERM);
    device.wait (5000);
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

    // Windows come and go while the session walks the window tree.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    XSession session;
    if (! session.ok())
    {
        std::fprintf (stderr, "no X session\n");
        return 1;
    }

    languageRuns (session);
    screenRuns (session);
    record ("idle_completed", allOk);

    const juce::var result (figures);
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).replaceWithText (juce::JSON::toString (result)))
        return 1;
    return allOk ? 0 : 1;
}
