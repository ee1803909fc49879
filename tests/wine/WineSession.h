// Test helper for the Windows build under Wine: the private prefixes that
// scripts/wine-prefix makes (once, beside the Windows build), Windows programs started
// in them as real processes on an XSession's display, an installation
// folder laid out as a user (or the demo) has it, and the screens that the
// Windows screen tests drew in-process, to compare a window with.
#pragma once

#include "XSession.h"

#include <juce_core/juce_core.h>

namespace kvltest
{
inline juce::File windowsBinDir()   { return juce::File (KVL_WINDOWS_BIN_DIR); }

/** Which fonts the Windows of a prefix has: every font the catalogue names,
    or those of a stock Windows set up in a Western language (scripts/wine-prefix). */
enum class WindowsFonts { catalogue, stock };

/** scripts/can-run-32bit's answer for a 32-bit build (exit code 0 and
    "native" or "emulated", or the reason it cannot), asked once. */
struct HowWindowsProgramsRun
{
    std::optional<std::string> whyNot;
    bool emulated = false;
};

inline const HowWindowsProgramsRun& howWindowsProgramsRun()
{
    static const HowWindowsProgramsRun how = []
    {
        HowWindowsProgramsRun answer;
        if (KVL_WINDOWS_BITS != 32)
            return answer;

        PrivateFolder folder;
        const auto out = folder.path.getChildFile ("probe.out");
        Process probe ({ juce::File (KVL_SOURCE_DIR).getChildFile ("scripts/can-run-32bit").getFullPathName().toStdString() },
                       {}, {}, out);
        const auto code = probe.wait (60000);
        const auto text = out.loadFileAsString().trim();
        if (code != std::optional<int> (0))
            answer.whyNot = text.toStdString();
        else
            answer.emulated = text.startsWith ("emulated");
        return answer;
    }();
    return how;
}

/** Why this machine cannot run the build's programs, or nothing when it can:
    scripts/can-run-32bit's answer for a 32-bit build. Tests that must run
    a program skip with this reason; tests that only read the files do not. */
inline const std::optional<std::string>& whyWindowsProgramsCannotRun()
{
    return howWindowsProgramsRun().whyNot;
}

/** Whether the build's programs run under user-mode emulation (qemu), where
    every process spends a minute or two translating Wine's start-up code. */
inline bool windowsProgramsEmulated()
{
    return howWindowsProgramsRun().emulated;
}

/** A time limit for a step of a Windows program: as given where the
    programs run natively, and the emulated one under the emulator. */
inline int limitMs (int nativeMs, int emulatedMs)
{
    return windowsProgramsEmulated() ? emulatedMs : nativeMs;
}

/** One of the build's Wine prefixes (see scripts/wine-run): the fonts its
    Windows has, and its display's DPI. */
struct WinePrefix
{
    WinePrefix (WindowsFonts windowsFonts = WindowsFonts::catalogue, int displayDpi = 96)
        : fonts (windowsFonts), dpi (displayDpi) {}

    /** scripts/wine-run's and scripts/wine-prefix's options for it. */
    std::vector<std::string> options() const
    {
        std::vector<std::string> result;
        if (fonts == WindowsFonts::stock)
            result.push_back ("--stock-fonts");
        if (dpi != 96)
            result.insert (result.end(), { "--dpi", std::to_string (dpi) });
        return result;
    }

    /** Its folder among the build's prefixes, named as scripts/wine-run names it. */
    std::string folder() const
    {
        return std::string ("x11") + (fonts == WindowsFonts::stock ? "-stock-fonts" : "")
             + (dpi != 96 ? "-dpi" + std::to_string (dpi) : "");
    }

    WindowsFonts fonts;
    int dpi;
};

/** A prefix's environment, the prefix made on first use. */
inline const std::map<std::string, std::string>& wineEnvironment (const WinePrefix& prefix = {})
{
    static std::map<std::string, std::map<std::string, std::string>> made;
    if (auto known = made.find (prefix.folder()); known != made.end())
        return known->second;

    auto& env = made[prefix.folder()];
    const auto dir = windowsBinDir().getSiblingFile ("wine-prefix").getChildFile (prefix.folder());
    PrivateFolder folder;
    const auto out = folder.path.getChildFile ("wine-prefix.out");
    std::vector<std::string> args { juce::File (KVL_SOURCE_DIR).getChildFile ("scripts/wine-prefix").getFullPathName().toStdString(),
                                    dir.getFullPathName().toStdString() };
    const auto options = prefix.options();
    args.insert (args.end(), options.begin(), options.end());
    Process make (args, {}, {}, out);

    if (make.wait (limitMs (600000, 1800000)) != std::optional<int> (0))
        return env;

    for (auto& line : juce::StringArray::fromLines (out.loadFileAsString()))
        if (line.contains ("="))
            env[line.upToFirstOccurrenceOf ("=", false, false).toStdString()]
                = line.fromFirstOccurrenceOf ("=", false, false).toStdString();
    return env;
}

/** The Windows path of a Linux path (Wine's drive Z: is the root). */
inline std::string windowsPath (const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter ('/', '\\').toStdString();
}

/** A Windows program (a path, or a program of Wine's such as notepad.exe)
    under Wine, through scripts/wine-run; the Process's pid is the
    program's own, in the build's prefix of that kind. */
inline std::unique_ptr<Process> startWindowsProgram (const XSession& session, const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const std::string& lang, const juce::File& workingDir,
                                                     const juce::File& output,
                                                     const WinePrefix& prefix = {})
{
    std::map<std::string, std::string> env;
    env["DISPLAY"] = session.name();
    env["LANG"] = lang;
    env["LC_ALL"] = "";
    env["LC_MESSAGES"] = "";
    std::vector<std::string> argv { juce::File (KVL_SOURCE_DIR).getChildFile ("scripts/wine-run").getFullPathName().toStdString() };
    const auto options = prefix.options();
    argv.insert (argv.end(), options.begin(), options.end());
    argv.push_back (windowsBinDir().getSiblingFile ("wine-prefix").getFullPathName().toStdString());
    argv.push_back (program);
    argv.insert (argv.end(), args.begin(), args.end());
    return std::make_unique<Process> (argv, env, workingDir, output);
}

/** For failure messages: whether a program still runs, or how it ended. */
inline std::string howItStands (Process& process)
{
    if (process.running())
        return "still running";
    const auto code = process.wait (0);
    return code ? "ended with exit code " + std::to_string (*code) : "ended";
}

/** Waits for every program of a prefix to end (the wineserver with them). */
inline void waitForWineToSettle (const WinePrefix& prefix = {})
{
    auto env = wineEnvironment (prefix);
    // The 64-bit server serves both bitnesses; Debian's launcher may try 32-bit first.
    Process server ({ "/usr/lib/wine/wineserver64", "-w" }, env);
    server.wait (20000);
}

/** The updater and our device library in a folder of their own, with the
    package the test puts there, and the virtual device's memory beside it. */
struct WindowsInstallation
{
    WindowsInstallation()
    {
        programDir = folder.path.getChildFile ("updater");
        programDir.createDirectory();

        for (auto name : { "Kvl330UpdateProgram.exe", "kvl330-update.exe", "kvl330hid.dll" })
            windowsBinDir().getChildFile (name).copyFileTo (programDir.getChildFile (name));

        flashDir = folder.path.getChildFile ("flash");
    }

    /** A main image made by the Linux build's image tool. */
    bool addMainImage (const juce::String& name = "KVL330v105.bin", const char* version = "1.05")
    {
        image = programDir.getChildFile (name);
        Process maker ({ binDir().getChildFile ("kvl330-image").getFullPathName().toStdString(), "make-main",
                         image.getFullPathName().toStdString(), "--version", version, "--date-code", "20250601" }, {});
        return maker.wait (20000) == std::optional<int> (0) && image.getSize() == 0x200000;
    }

    std::unique_ptr<Process> startDevice (const XSession& session, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args { "--version", "1.02", "--date-code", "20240101",
                                        "--flash-dir", windowsPath (flashDir) };
        args.insert (args.end(), extra.begin(), extra.end());
        deviceLog = folder.path.getChildFile ("device.out");
        auto device = startWindowsProgram (session, windowsBinDir().getChildFile ("kvl330-virtual.exe").getFullPathName().toStdString(), args,
                                           "en_US.UTF-8", folder.path, deviceLog);
        waitFor ([this] { return deviceLog.loadFileAsString().contains ("plugged in:"); }, limitMs (30000, 600000), 50);
        return device;
    }

    std::unique_ptr<Process> startUpdater (const XSession& session, const std::string& lang = "en_US.UTF-8",
                                           const WinePrefix& prefix = {})
    {
        updaterLog = folder.path.getChildFile ("updater.out");
        return startWindowsProgram (session, programDir.getChildFile ("Kvl330UpdateProgram.exe").getFullPathName().toStdString(), {}, lang,
                                    programDir, updaterLog, prefix);
    }

    /** The console updater in the program's folder, with its arguments. */
    std::unique_ptr<Process> startConsoleUpdater (const XSession& session, const std::vector<std::string>& args,
                                                  const std::string& lang = "en_US.UTF-8")
    {
        updaterLog = folder.path.getChildFile ("console.out");
        return startWindowsProgram (session, programDir.getChildFile ("kvl330-update.exe").getFullPathName().toStdString(),
                                    args, lang, programDir, updaterLog);
    }

    juce::MemoryBlock flash (int target) const   { return savedDeviceMemory (flashDir, target); }

    PrivateFolder folder;
    juce::File programDir, image, flashDir, deviceLog, updaterLog;
};

inline juce::File windowsGallery()   { return windowsBinDir().getSiblingFile ("gallery"); }

/** A screen as the Windows screen tests draw it in-process (in the prefix
    with the catalogue's fonts), made here when those tests have not run yet. */
inline juce::Image referenceScreen (const XSession& session, const juce::String& name)
{
    const auto file = windowsGallery().getChildFile (name + ".png");

    if (! file.existsAsFile())
    {
        PrivateFolder folder;
        auto gallery = startWindowsProgram (session, windowsBinDir().getChildFile ("windows_screen_tests.exe").getFullPathName().toStdString(),
                                            { "--gtest_filter=Gallery.EveryScreenInEnglishAndJapanese:Gallery.IdleAndDoneInEveryLanguage" },
                                            "en_US.UTF-8", windowsBinDir(), folder.path.getChildFile ("gallery.out"));
        EXPECT_EQ (gallery->wait (limitMs (300000, 1200000)), std::optional<int> (0)) << folder.path.getChildFile ("gallery.out").loadFileAsString();
    }

    return juce::ImageFileFormat::loadFrom (file);
}

/** The message and picture region of a screen (the buttons' focus may differ). */
inline juce::Image messageRegion (const juce::Image& screen)
{
    return screen.getClippedImage ({ 0, 0, 406, 100 });
}

} // namespace kvltest
