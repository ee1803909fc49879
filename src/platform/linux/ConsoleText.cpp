/*
 * Tells whether a stream is a terminal and how wide it is, and writes flushed UTF-8 text to it.
 */
#include "ConsoleText.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace consoleText
{
bool isTerminal (std::FILE* stream)
{
    return ::isatty (::fileno (stream)) == 1;
}

int columns (std::FILE* stream)
{
    winsize size {};
    if (::ioctl (::fileno (stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void write (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

void rewindLines (std::FILE* stream, int lines)
{
    // Terminals take a count of 0 as one line up, so nothing is sent then.
    if (lines > 0)
        write (stream, "\x1b[" + juce::String (lines) + "A\r");
}
}
