/*
 * Turns what the commands report into plain lines or JSON lines, and keeps that text apart from a
 * progress display being redrawn on a terminal. say, event and complain go through write, which
 * first ends a standing bar or moves the text above the unit lines. progress and unitLines draw
 * directly and record what stands on the screen, so that write knows what to make way for. Both
 * share lastDrawMs, which limits their redraws.
 */
#include "ConsoleOutput.h"

#include "platform/ConsoleText.h"

namespace
{
juce::String mebibytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / (1024.0 * 1024.0), 2);
}

juce::String minutesAndSeconds (double seconds)
{
    // Rounded up, so that part of a second left shows as 0:01 and not 0:00: 75.2 gives 76, shown
    // as 1:16. A negative time counts as zero.
    const auto whole = (int) std::ceil (juce::jmax (0.0, seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
}

ConsoleOutput::ConsoleOutput (bool jsonLines)
    : json (jsonLines), terminal (consoleText::isTerminal (stdout))
{
}

void ConsoleOutput::write (std::FILE* stream, const juce::String& text)
{
    // A line of its own never lands in the middle of the bar.
    if (barShown && stream == stdout)
        endProgress();

    // Nor inside the units' lines: it goes above them, and they follow it.
    if (unitLinesShown > 0)
    {
        consoleText::rewindLines (stdout, unitLinesShown);
        consoleText::write (stream, "\r" + text.trimCharactersAtEnd ("\n").paddedRight (' ', unitLineWidth) + "\n");
        // Zeroed before the redraw, so that unitLines does not rewind over the text just written;
        // force gets the redraw past the time limit.
        unitLinesShown = 0;
        unitLines (unitBlock, true);
        return;
    }

    consoleText::write (stream, text);
}

void ConsoleOutput::say (const juce::String& line)
{
    if (! json)
        write (stdout, line + "\n");
}

void ConsoleOutput::event (const juce::String& name, const juce::var& fields)
{
    if (! json)
        return;

    // The juce::var made below holds a counted reference, which frees the object. The given fields
    // are set after the name, so one called "event" would replace it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("event", name);

    if (auto* given = fields.getDynamicObject())
        for (const auto& property : given->getProperties())
            object->setProperty (property.name, property.value);

    write (stdout, juce::JSON::toString (juce::var (object), true) + "\n");
}

void ConsoleOutput::complain (const juce::String& line)
{
    // write ends the bar only for standard output, so a message for standard error ends it here.
    if (barShown)
        endProgress();

    write (stderr, line + "\n");
}

void ConsoleOutput::progress (juce::int64 bytesDone, juce::int64 totalBytes)
{
    // A total of zero would be divided by below.
    if (totalBytes <= 0)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (startMs == 0.0)
        startMs = now;

    const double fraction = juce::jlimit (0.0, 1.0, (double) bytesDone / (double) totalBytes);

    if (json || ! terminal)
    {
        // Cut down to a whole step: a fraction of 0.579 gives 57 in JSON form and 5, printed as
        // 50%, in plain lines. A call that stays within the last step prints nothing.
        const int step = (int) (fraction * (json ? 100 : 10));
        if (step == lastStep)
            return;
        lastStep = step;

        if (json)
        {
            auto* fields = new juce::DynamicObject();
            fields->setProperty ("percent", step);
            fields->setProperty ("bytes", bytesDone);
            fields->setProperty ("total_bytes", totalBytes);
            event ("progress", juce::var (fields));
        }
        else
        {
            consoleText::write (stdout, "progress: " + juce::String (step * 10) + "% (" + juce::String (bytesDone)
                                          + " of " + juce::String (totalBytes) + " bytes)\n");
        }
        return;
    }

    // A terminal: redraw in place, ten times a second at most.
    if (barShown && now - lastDrawMs < 100.0 && bytesDone < totalBytes)
        return;
    lastDrawMs = now;

    const double seconds = (now - startMs) / 1000.0;
    // No rate in the first half second; the tail then leaves out speed and time left, which also
    // avoids dividing by zero.
    const double rate = seconds > 0.5 ? (double) bytesDone / seconds : 0.0;
    juce::String tail;
    tail << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%  "
         << mebibytes (bytesDone) << "/" << mebibytes (totalBytes) << " MiB";
    if (rate > 0.0)
        tail << "  " << juce::String (rate / 1024.0, 1) << " KiB/s  "
             << minutesAndSeconds ((double) (totalBytes - bytesDone) / rate) << " left";

    const int width = juce::jlimit (10, 50, consoleText::columns (stdout) - tail.length() - 4);
    const int filled = (int) (fraction * width);
    const auto line = "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled)
                      + "] " + tail;

    consoleText::write (stdout, "\r" + line);
    barShown = true;
}

void ConsoleOutput::endProgress()
{
    if (! barShown)
        return;

    barShown = false;
    consoleText::write (stdout, "\n");
}

void ConsoleOutput::unitLines (const juce::StringArray& lines, bool force)
{
    if (json || ! terminal)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (! force && unitLinesShown > 0 && now - lastDrawMs < 100.0)
        return;
    lastDrawMs = now;

    consoleText::rewindLines (stdout, unitLinesShown);

    // Each line padded to the widest drawn so far, so that no tail of a
    // longer one is left; a block that shrank blanks the lines it left.
    const int limit = juce::jmax (20, consoleText::columns (stdout) - 1);
    juce::String block;
    for (const auto& line : lines)
        unitLineWidth = juce::jmin (limit, juce::jmax (unitLineWidth, line.length()));
    for (const auto& line : lines)
        block << "\r" << line.substring (0, limit).paddedRight (' ', unitLineWidth) << "\n";

    const int left = juce::jmax (0, unitLinesShown - lines.size());
    for (int i = 0; i < left; ++i)
        block << "\r" << juce::String().paddedRight (' ', unitLineWidth) << "\n";

    consoleText::write (stdout, block);
    // Back up over the blanked lines, so that the cursor stands right below the new block, from
    // where the next rewind counts. Going from 5 lines to 3 moves it up by 2.
    consoleText::rewindLines (stdout, left);
    unitLinesShown = lines.size();
    unitBlock = lines;
}

void ConsoleOutput::endUnitLines()
{
    // The next block then rewinds nothing, and its padding starts from its own lines.
    unitLinesShown = 0;
    unitLineWidth = 0;
    unitBlock.clear();
}
