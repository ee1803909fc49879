// Appending, rotation and the header of the run log. Every failure only ends
// the logging: nothing here may change what the program does.
#include "RunLog.h"

namespace
{
// One line can never take more than a small part of a file.
constexpr int maxLineChars = 2000;
}

RunLog::RunLog (const LogFolder& logFolder, PathPrivacy pathPrivacy, const SystemDescription& system,
                const juce::File& programFolder, Limits bounds, const juce::String& name)
    : folder (logFolder), paths (std::move (pathPrivacy)), limits (bounds), baseName (name)
{
    limits.maxFiles = juce::jmax (1, limits.maxFiles);
    limits.maxFileBytes = juce::jmax<juce::int64> (256, limits.maxFileBytes);
    currentFile = getFile (0);

    try
    {
        if (folder.prepare() && openCurrent())
        {
            write ("---- " + system.toText());
            write ("program folder: " + paths.describe (programFolder));
        }
    }
    catch (...)
    {
        stream.reset();
    }
}

RunLog::~RunLog() = default;

juce::File RunLog::getFile (int n) const
{
    return folder.getChildFile (n == 0 ? baseName + ".log" : baseName + "." + juce::String (n) + ".log");
}

bool RunLog::isWriting() const noexcept
{
    const juce::ScopedLock held (lock);
    return stream != nullptr;
}

juce::String RunLog::formatLine (juce::Time time, const juce::String& text)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S.") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
         + "  " + text;
}

void RunLog::write (const juce::String& text) noexcept
{
    try
    {
        const juce::ScopedLock held (lock);

        if (stream == nullptr)
            return;

        // One entry is one line: line breaks inside it would pass for entries of their own.
        auto clean = paths.scrub (text).replaceCharacters ("\r\n", "  ");

        if (clean.length() > maxLineChars)
            clean = clean.substring (0, maxLineChars) + "...";

        if (! appendLine (formatLine (juce::Time::getCurrentTime(), clean) + "\n"))
            stream.reset();
    }
    catch (...)
    {
        stream.reset();
    }
}

bool RunLog::appendLine (const juce::String& line)
{
    const auto bytes = (juce::int64) line.getNumBytesAsUTF8();

    if (stream->getPosition() > 0 && stream->getPosition() + bytes > limits.maxFileBytes)
    {
        rotate();

        if (! openCurrent())
            return false;
    }

    // Unbuffered: each line reaches the system at once (a crash keeps it),
    // without the disk sync that a flush would cost.
    const auto utf8 = line.toUTF8();
    return stream->write (utf8.getAddress(), (size_t) bytes);
}

bool RunLog::openCurrent()
{
    // A file left over its bound (by hand, or with other limits) is rotated
    // first; one that cannot be moved or removed ends the log.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        stream.reset();
        auto opened = std::make_unique<juce::FileOutputStream> (currentFile, 0);

        if (! opened->openedOk())
            return false;

        if (opened->getPosition() < limits.maxFileBytes)
        {
            stream = std::move (opened);
            return true;
        }

        opened.reset();
        rotate();
    }

    return false;
}

void RunLog::rotate()
{
    stream.reset();
    getFile (limits.maxFiles - 1).deleteFile();

    for (int n = limits.maxFiles - 1; n >= 1; --n)
    {
        const auto older = getFile (n - 1);

        if (older.existsAsFile())
            older.moveFileTo (getFile (n));
    }

    // Should a rename have failed, the current file must still not grow past its bound.
    if (currentFile.existsAsFile() && currentFile.getSize() > 0)
        currentFile.deleteFile();
}
