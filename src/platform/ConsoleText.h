// Text for a console program's streams: whether a stream is a terminal (a
// progress bar is drawn only there), how wide it is, and writing text so that
// every language shows, a Windows console included (which takes UTF-16,
// where files and pipes get UTF-8).
#pragma once

#include <juce_core/juce_core.h>
#include <cstdio>

namespace consoleText
{
bool isTerminal (std::FILE* stream);
/** Columns of the terminal behind stream, or 80 when it cannot say. */
int columns (std::FILE* stream);
void write (std::FILE* stream, const juce::String& text);
/** On a terminal: puts the cursor at the start of the line `lines` above
    its own, so that a block of lines can be drawn again in place. */
void rewindLines (std::FILE* stream, int lines);
}
