// The per-user log of the program's runs: timestamped lines appended to
// updater.log in the log folder, for the maker's support to read. It is
// bounded: when the current file would pass its size it becomes
// updater.1.log (the older ones move up to updater.4.log, the oldest is
// dropped), so five files of 1 MiB at most. Writing never fails the caller:
// a folder that cannot be made or written leaves the log silently inactive.
// Meant for the message thread; the worker's lines reach it queued.
#pragma once

#include "LogFolder.h"
#include "PathPrivacy.h"
#include "SystemDescription.h"

#include <juce_core/juce_core.h>

#include <memory>

/** How far the run log may grow. */
struct RunLogLimits
{
    juce::int64 maxFileBytes = 1024 * 1024;
    int maxFiles = 5;   // the current file and the older ones
};

class RunLog
{
public:
    using Limits = RunLogLimits;

    /** Opens the log in folder (made on demand) and writes the run's header:
        the program and system, and the program's folder in its safe form. */
    RunLog (const LogFolder& folder, PathPrivacy paths,
            const SystemDescription& system = SystemDescription::ofThisProcess(),
            const juce::File& programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
            Limits limits = {}, const juce::String& baseName = "updater");
    ~RunLog();

    /** Appends one line stamped with the local time; text is scrubbed of the
        user's home folder and name. Does nothing once the log is inactive. */
    void write (const juce::String& text) noexcept;

    /** The safe form of a path for a line of this log. */
    juce::String describePath (const juce::File& path) const   { return paths.describe (path); }

    /** True while lines reach the file. */
    bool isWriting() const noexcept;

    /** The current file, updater.log, whether or not it could be written. */
    juce::File getFile() const   { return currentFile; }

    /** The file that rotation number n moves to: updater.log for 0, updater.n.log after. */
    juce::File getFile (int n) const;

    /** "2026-12-15 21:03:04.123  text" */
    static juce::String formatLine (juce::Time time, const juce::String& text);

private:
    bool appendLine (const juce::String& line);
    bool openCurrent();
    void rotate();

    LogFolder folder;
    PathPrivacy paths;
    Limits limits;
    juce::String baseName;
    juce::File currentFile;
    std::unique_ptr<juce::FileOutputStream> stream;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (RunLog)
};
