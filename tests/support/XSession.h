// Test helper for real-window tests: a private X server (Xvfb) with a light
// window manager (openbox), the updater started as a real process on it, and
// the few X queries and actions the tests need (window lookup, geometry, size
// hints, state, title, active window, close request, keys, screenshots).
#pragma once

// GoogleTest and JUCE first: Xlib defines macros (None, Status, Bool) that clash with them.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// X event names that would shadow juce::KeyPress in the tests that include this.
#undef KeyPress
#undef KeyRelease

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvltest
{
inline juce::File binDir()      { return juce::File (KVL_BIN_DIR); }
inline juce::File updaterPath() { return binDir().getChildFile ("Kvl330UpdateProgram"); }

/** Polls until the condition holds or the time runs out. */
inline bool waitFor (std::function<bool()> condition, int timeoutMs, int stepMs = 20)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        juce::Thread::sleep (stepMs);
    }
    return condition();
}

/** A fresh private folder (mode 0700) that is removed again at the end. */
struct PrivateFolder
{
    PrivateFolder()
    {
        char pattern[] = "/tmp/kvltest-XXXXXX";
        if (char* made = ::mkdtemp (pattern))
            path = juce::File (made);
    }
    ~PrivateFolder() { path.deleteRecursively(); }

    juce::File path;
};

/** A child process with its own environment additions. */
class Process
{
public:
    /** Standard output and error both go to output, unless errorOutput names
        a file of their own for the errors. */
    Process (const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const juce::File& workingDir = {}, const juce::File& output = {}, const juce::File& errorOutput = {})
    {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e)
        {
            std::string entry (*e);
            auto eq = entry.find ('=');
            if (eq != std::string::npos)
                merged[entry.substr (0, eq)] = entry.substr (eq + 1);
        }
        for (auto& [k, v] : env)
            merged[k] = v;

        std::vector<std::string> envStrings;
        for (auto& [k, v] : merged)
            envStrings.push_back (k + "=" + v);

        std::vector<char*> argv, envp;
        for (auto& a : args)       argv.push_back (const_cast<char*> (a.c_str()));
        for (auto& e : envStrings) envp.push_back (const_cast<char*> (e.c_str()));
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const std::string dir = workingDir == juce::File() ? std::string() : workingDir.getFullPathName().toStdString();
        const std::string out = output == juce::File() ? std::string ("/dev/null") : output.getFullPathName().toStdString();
        const std::string err = errorOutput == juce::File() ? out : errorOutput.getFullPathName().toStdString();

        pid = ::fork();
        if (pid == 0)
        {
            // Children never outlive the test program, even when it crashes.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            ::setpgid (0, 0);
            if (! dir.empty() && ::chdir (dir.c_str()) != 0)
                ::_exit (127);
            const int fd = ::open (out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) { ::dup2 (fd, 1); ::dup2 (fd, 2); ::close (fd); }
            if (err != out)
            {
                const int errFd = ::open (err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (errFd >= 0) { ::dup2 (errFd, 2); ::close (errFd); }
            }
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
    }

    ~Process() { kill (SIGKILL); wait (2000); }

    bool running()
    {
        if (pid <= 0 || exitCode.has_value())
            return false;
        int status = 0;
        const pid_t r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return false;
        }
        return r == 0;
    }

    /** The exit code, or nothing if the process still runs after timeoutMs. */
    std::optional<int> wait (int timeoutMs)
    {
        waitFor ([this] { return ! running(); }, timeoutMs, 10);
        return exitCode;
    }

    void kill (int signal)
    {
        if (running())
            ::kill (pid, signal);
    }

    pid_t getPid() const { return pid; }

private:
    pid_t pid = -1;
    std::optional<int> exitCode;
};

/** Xvfb on a display of its own, openbox on it, and an Xlib connection. */
class XSession
{
public:
    XSession()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;

        const std::string fdText = std::to_string (fds[1]);
        server = std::make_unique<Process> (std::vector<std::string> {
                     "/usr/bin/Xvfb", "-displayfd", fdText, "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
                     std::map<std::string, std::string> {});
        ::close (fds[1]);

        std::string number;
        char c;
        waitFor ([&]
        {
            while (::read (fds[0], &c, 1) == 1)
            {
                if (c == '\n')
                    return true;
                number += c;
            }
            return true;
        }, 10000);
        ::close (fds[0]);

        if (number.empty())
            return;

        displayName = ":" + number;
        display = XOpenDisplay (displayName.c_str());
        if (display == nullptr)
            return;

        windowManager = std::make_unique<Process> (std::vector<std::string> { "/usr/bin/openbox" },
                                                   std::map<std::string, std::string> { { "DISPLAY", displayName } });
        waitFor ([this] { return windowManagerReady(); }, 10000, 50);
    }

    ~XSession()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        windowManager.reset();
        server.reset();
    }

    bool ok() const               { return display != nullptr && windowManagerReadyFlag; }
    Display* dpy() const          { return display; }
    const std::string& name() const { return displayName; }

    Atom atom (const char* atomName) const { return XInternAtom (display, atomName, False); }

    std::vector<unsigned long> cardinals (Window w, const char* property, Atom type = AnyPropertyType) const
    {
        std::vector<unsigned long> result;
        Atom actualType;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, w, atom (property), 0, 1024, False, type, &actualType, &format,
                                &count, &after, &data) == Success && data != nullptr)
        {
            if (format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    result.push_back (reinterpret_cast<unsigned long*> (data)[i]);
            XFree (data);
        }
        return result;
    }

    std::string utf8Property (Window w, const char* property) const
    {
        std::string result;
        Atom actualType;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, w, atom (property), 0, 4096, False, atom ("UTF8_STRING"), &actualType,
                                &format, &count, &after, &data) == Success && data != nullptr)
        {
            result.assign (reinterpret_cast<char*> (data), count);
            XFree (data);
        }
        return result;
    }

    /** All client windows (those with WM_STATE or a _NET_WM_PID) of a process. */
    std::vector<Window> windowsOf (pid_t pid) const
    {
        std::vector<Window> found;
        std::function<void (Window)> walk = [&] (Window w)
        {
            auto pids = cardinals (w, "_NET_WM_PID");
            if (! pids.empty() && (pid_t) pids[0] == pid)
                found.push_back (w);
            Window root, parent, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree (display, w, &root, &parent, &children, &n))
            {
                for (unsigned int i = 0; i < n; ++i)
                    walk (children[i]);
                if (children != nullptr)
                    XFree (children);
            }
        };
        walk (DefaultRootWindow (display));
        return found;
    }

    /** Visible client windows of a process. */
    std::vector<Window> mappedWindowsOf (pid_t pid) const
    {
        std::vector<Window> mapped;
        for (auto w : windowsOf (pid))
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, w, &attributes) && attributes.map_state == IsViewable)
                mapped.push_back (w);
        }
        return mapped;
    }

    Window waitForWindowOf (pid_t pid, int timeoutMs = 15000) const
    {
        Window result = 0;
        waitFor ([&]
        {
            auto windows = mappedWindowsOf (pid);
            if (windows.empty())
                return false;
            result = windows.front();
            return true;
        }, timeoutMs, 50);
        return result;
    }

    juce::Rectangle<int> clientArea (Window w) const
    {
        Window root, child;
        int x, y, rootX = 0, rootY = 0;
        unsigned int width = 0, height = 0, border, depth;
        XGetGeometry (display, w, &root, &x, &y, &width, &height, &border, &depth);
        XTranslateCoordinates (display, w, root, 0, 0, &rootX, &rootY, &child);
        return { rootX, rootY, (int) width, (int) height };
    }

    bool hasState (Window w, const char* stateName) const
    {
        for (auto a : cardinals (w, "_NET_WM_STATE", XA_ATOM))
            if (a == atom (stateName))
                return true;
        return false;
    }

    Window activeWindow() const
    {
        auto active = cardinals (DefaultRootWindow (display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : (Window) active[0];
    }

    XSizeHints sizeHints (Window w) const
    {
        XSizeHints hints {};
        long supplied = 0;
        XGetWMNormalHints (display, w, &hints, &supplied);
        return hints;
    }

    /** What the window manager sends when the user closes a window. */
    void requestClose (Window w) const
    {
        sendClientMessage (w, w, "WM_PROTOCOLS", { (long) atom ("WM_DELETE_WINDOW"), CurrentTime }, NoEventMask);
    }

    /** Keys as a user types them (xdotool), sent to whatever has the focus. */
    bool typeKeys (const std::vector<std::string>& keys) const
    {
        std::vector<std::string> args { "/usr/bin/xdotool", "key", "--delay", "80" };
        args.insert (args.end(), keys.begin(), keys.end());
        Process tool (args, { { "DISPLAY", displayName } });
        auto code = tool.wait (10000);
        return code.has_value() && *code == 0;
    }

    juce::Image screenshot (Window w) const
    {
        auto area = clientArea (w);
        XImage* image = XGetImage (display, w, 0, 0, (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                   AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};

        juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const unsigned long p = XGetPixel (image, x, y);
                result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xFF),
                                                       (juce::uint8) ((p >> 8) & 0xFF),
                                                       (juce::uint8) (p & 0xFF)));
            }
        XDestroyImage (image);
        return result;
    }

    static bool savePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

private:
    void sendClientMessage (Window destination, Window about, const char* type, std::vector<long> data, long mask) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = about;
        event.xclient.message_type = atom (type);
        event.xclient.format = 32;
        for (size_t i = 0; i < data.size() && i < 5; ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent (display, destination, False, mask, &event);
        XFlush (display);
    }

    bool windowManagerReady()
    {
        auto check = cardinals (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
        windowManagerReadyFlag = ! check.empty();
        return windowManagerReadyFlag;
    }

    std::unique_ptr<Process> server, windowManager;
    Display* display = nullptr;
    std::string displayName;
    bool windowManagerReadyFlag = false;
};

/** An X server and window manager of this test program's own, made JUCE's
    display: keyboard focus and typed keys then stay with this program's windows
    instead of whichever test window on a shared display has the focus. Call it
    before the first window appears (JUCE opens its display then). The session
    lives as long as the program, because JUCE keeps its connection to the end. */
inline XSession& useOwnDisplay()
{
    static XSession* session = []
    {
        auto* s = new XSession();
        if (s->ok())
            ::setenv ("DISPLAY", s->name().c_str(), 1);
        return s;
    }();
    return *session;
}

/** The updater started on a session, with a private runtime folder and the given language. */
struct Updater
{
    Updater (const XSession& session, const juce::File& runtimeDir, const std::string& lang = "en_US.UTF-8",
             const juce::File& programDir = binDir(), const juce::File& log = {})
        : process ({ programDir.getChildFile ("Kvl330UpdateProgram").getFullPathName().toStdString() },
                   { { "DISPLAY", session.name() },
                     { "XDG_RUNTIME_DIR", runtimeDir.getFullPathName().toStdString() },
                     { "LANG", lang }, { "LC_ALL", "" }, { "LC_MESSAGES", "" } },
                   programDir, log)
    {
    }

    Process process;
};
/** size bytes of a file from offset; empty when the file is shorter. */
/** The SHA-256 of a file as coreutils computes it, apart from the program's own code. */
inline juce::String sha256sum (const juce::File& file)
{
    PrivateFolder scratch;
    const auto out = scratch.path.getChildFile ("sum");
    Process tool ({ "/usr/bin/sha256sum", file.getFullPathName().toStdString() }, {}, {}, out);
    tool.wait (20000);
    return out.loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
}

inline juce::MemoryBlock fileSlice (const juce::File& file, juce::int64 offset, size_t size)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    if (offset < 0 || (size_t) offset + size > all.getSize())
        return {};
    return juce::MemoryBlock (static_cast<const char*> (all.getData()) + offset, size);
}

/** One target's memory as kvl330-virtual keeps it in its --flash-dir. */
inline juce::MemoryBlock savedDeviceMemory (const juce::File& flashDir, int target)
{
    juce::MemoryBlock bytes;
    flashDir.getChildFile ("target-" + juce::String (target) + ".bin").loadFileAsData (bytes);
    return bytes;
}

/** Whether two pictures are the same, pixel for pixel. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

/** The replies a virtual device's --log holds so far. */
inline long long repliesLogged (const juce::File& deviceLog)
{
    long long replies = 0;
    for (const auto& line : juce::StringArray::fromLines (deviceLog.loadFileAsString()))
        replies += line.startsWith ("out") ? 1 : 0;
    return replies;
}
} // namespace kvltest
