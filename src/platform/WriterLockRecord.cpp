// The holder's record in the lock file, the same on every system. A reader
// trusts none of it: a field is cut short and stripped to printable text.
#include "WriterLock.h"

#include <cctype>

namespace
{
// Counts characters kept, not bytes read, so a field with stripped bytes can still fill all 64
// places.
constexpr size_t longestField = 64;

// Line breaks are dropped along with other control bytes, so a value written through here cannot
// start a second line in the record. Bytes of 0x7F and above go too, so an accented letter in
// UTF-8 vanishes.
std::string printable (const std::string& text)
{
    std::string result;
    for (const unsigned char c : text)
    {
        if (result.size() >= longestField)
            break;
        if (c >= 0x20 && c < 0x7F)
            result += (char) c;
    }
    return result;
}
}

std::string WriterLock::formatRecord (const Holder& who)
{
    return "program=" + printable (who.program) + "\ncommand=" + printable (who.command)
         + "\nprocess=" + std::to_string (who.process) + "\n";
}

WriterLock::Holder WriterLock::parseRecord (const std::string& text)
{
    Holder who;
    size_t start = 0;

    while (start < text.size())
    {
        auto end = text.find ('\n', start);
        // A last line without a line break still counts; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos)
            end = text.size();

        const auto line = text.substr (start, end - start);
        start = end + 1;

        const auto equals = line.find ('=');
        if (equals == std::string::npos)
            continue;

        const auto key = line.substr (0, equals);
        const auto value = line.substr (equals + 1);

        // Unknown keys are passed over, and a process value with a sign, a blank or a letter
        // leaves the 0 that means unknown.
        if (key == "program")
            who.program = printable (value);
        else if (key == "command")
            who.command = printable (value);
        else if (key == "process" && ! value.empty() && value.size() <= 10
                 && value.find_first_not_of ("0123456789") == std::string::npos)
            who.process = std::stol (value);
    }

    return who;
}

std::string WriterLock::describe (const Holder& who)
{
    std::string text = who.program.empty() ? std::string ("one that did not say which") : who.program;

    if (! who.command.empty())
        text += " " + who.command;
    if (who.process > 0)
        text += " (process " + std::to_string (who.process) + ")";

    return text;
}
