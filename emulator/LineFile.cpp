// Reading a production line's units: each line is the command line's options
// with the line's own on top.
#include "LineFile.h"
#include "DeviceOptions.h"

#include <fstream>
#include <sstream>

// Turns each line of text into one unit by copying the common options and letting
// parseDeviceOptions apply the line's words to the copy, so nothing set on one line carries over
// to the next. Skipped lines still advance the number, which keeps error messages in step with an
// editor. The first bad line ends the reading, with the units before it left in the list; if the
// file cannot be opened, the list is untouched.
bool readLineFile (const std::string& path, const VirtualDeviceOptions& common,
                   std::vector<VirtualDeviceOptions>& units, std::string& error)
{
    std::ifstream in (path);
    if (! in)
    {
        error = "cannot read the line file " + path;
        return false;
    }

    units.clear();
    std::string text;
    for (int number = 1; std::getline (in, text); ++number)
    {
        if (! text.empty() && text.back() == '\r')
            text.pop_back();   // a file written on Windows

        std::istringstream split (text);
        std::vector<std::string> words;
        for (std::string word; split >> word;)
            words.push_back (word);

        if (words.empty() || words.front().front() == '#')
            continue;

        auto unit = common;
        std::string why;
        if (! parseDeviceOptions (words, unit, why))
        {
            error = path + " line " + std::to_string (number) + ": " + (why.empty() ? "bad options" : why);
            return false;
        }
        unit.unplugAfterFinish = true;
        units.push_back (std::move (unit));
    }

    if (units.empty())
    {
        error = path + " describes no unit";
        return false;
    }
    return true;
}
