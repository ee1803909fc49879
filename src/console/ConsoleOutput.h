// What the console program says, in one of two forms: lines for people, or
// one JSON object per line for scripts. Results and progress go to standard
// output, errors and questions to standard error; a progress bar is drawn
// only on a terminal, and nothing written to a pipe or file carries terminal
// control characters.
#pragma once

#include <juce_core/juce_core.h>

class ConsoleOutput
{
public:
    explicit ConsoleOutput (bool jsonLines);

    bool isJson() const noexcept    { return json; }

    /** A line for people; nothing in JSON form. */
    void say (const juce::String& line);
    /** An event for scripts; nothing in the form for people. */
    void event (const juce::String& name, const juce::var& fields = {});
    /** A problem or question, on standard error in both forms. */
    void complain (const juce::String& line);

    /** The transfer's progress: a bar redrawn in place on a terminal, a line
        each tenth elsewhere, an event each hundredth in JSON form. */
    void progress (juce::int64 bytesDone, juce::int64 totalBytes);
    /** Ends the bar's line, if one is drawn. */
    void endProgress();

    /** Several units' progress on a terminal: one line each, drawn again in
        place, ten times a second at most unless forced. Nothing elsewhere. */
    void unitLines (const juce::StringArray& lines, bool force = false);
    /** Leaves the block of unit lines where it stands; the next one starts below. */
    void endUnitLines();

private:
    void write (std::FILE* stream, const juce::String& text);

    const bool json;
    const bool terminal;
    bool barShown = false;
    int lastStep = -1;
    double startMs = 0.0;
    double lastDrawMs = 0.0;
    int unitLinesShown = 0;
    int unitLineWidth = 0;
    juce::StringArray unitBlock;   // drawn again below a line said while it shows
};
