// One table of a virtual device's options, shared by the command line and the
// line file.
#include "DeviceOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
    // Base 0 lets the text choose its notation: 0x10 is 16, 010 is 8 and 10 is ten. Since end must
    // reach the terminator, 12x is refused, and errno is cleared first because strtoll sets it on
    // overflow but never resets it. value may be written even when the result is false, so use it
    // only after true.
    bool parseNumber (const std::string& text, long long low, long long high, int base, long long& value)
    {
        if (text.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        value = std::strtoll (text.c_str(), &end, base);
        return errno == 0 && end != nullptr && *end == '\0' && value >= low && value <= high;
    }

    // The constructor that takes an exit code keeps message as the whole what() text, which
    // optionError hands on unchanged.
    [[noreturn]] void refuse (const std::string& message)
    {
        throw CLI::ValidationError (message, CLI::ExitCodes::ValidationError);
    }

    /** An option taking one value, handed to use as it is parsed. */
    void addValue (CLI::App& app, const std::string& name, const std::string& valueName,
                   std::function<void (const std::string&)> use)
    {
        // trigger_on_parse runs use at each occurrence rather than once after the whole parse, so
        // values take effect in the order written: --type 1 --type 2 stores 1, then 2. TakeLast
        // makes the repeat acceptable instead of an error.
        app.add_option_function<std::string> (name, std::move (use))
            ->option_text (valueName)->trigger_on_parse()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    }

    /** A whole number from low to high, into target. */
    void addNumber (CLI::App& app, const std::string& name, const std::string& valueName,
                    long long low, long long high, int& target)
    {
        // name, low and high are copied because the lambda outlives this call. target stays a
        // reference into the caller's options, which must still exist when app parses.
        addValue (app, name, valueName, [name, low, high, &target] (const std::string& value)
        {
            long long n = 0;
            if (! parseNumber (value, low, high, 0, n))
                refuse ("bad value for " + name + ": " + value);
            // No caller passes a limit above 0x7fffffff, so the cast to int loses nothing.
            target = (int) n;
        });
    }
}

// The order of the calls below is also the order in which optionSynopsis lists the options.
void addDeviceOptions (CLI::App& app, VirtualDeviceOptions& options)
{
    addNumber (app, "--type", "N", 0, 0x7fffffff, options.type);
    addNumber (app, "--firmware-number", "N", 0, 0x7fffffff, options.firmwareNumber);
    addValue (app, "--version", "X.YY", [&options] (const std::string& value)
    {
        if (value.size() != 4)
            refuse ("--version takes four characters such as 1.05");
        options.version = value;
    });
    addValue (app, "--date-code", "HHHHHHHH", [&options] (const std::string& value)
    {
        long long n = 0;
        // Read in base 16, the digits of a date stay legible in the stored number: 20240315
        // becomes 0x20240315.
        if (value.size() != 8 || ! parseNumber (value, 0, 0xffffffffLL, 16, n))
            refuse ("--date-code takes eight hexadecimal digits such as 20240315");
        options.dateCode = (std::uint32_t) n;
    });
    addValue (app, "--flash-dir", "DIR", [&options] (const std::string& value) { options.flashDir = value; });
    addNumber (app, "--reply-delay-us", "N", 0, 60000000, options.replyDelayUs);
    addNumber (app, "--write-us", "N", 0, 100000, options.writeCostUs);
    addValue (app, "--begin-delay-ms", "N", [&options] (const std::string& value)
    {
        // A device that erases its flash before it answers "begin".
        long long n = 0;
        if (! parseNumber (value, 0, 600000, 0, n))
            refuse ("bad value for --begin-delay-ms: " + value);
        // occurrence keeps its default of 1, so the rule is for the first begin. It is appended,
        // leaving rules already in options ahead of it.
        FaultRule rule;
        rule.kind = RequestKind::begin;
        rule.fault = ReplyFault::late;
        rule.lateMs = (int) n;
        options.faults.push_back (rule);
    });
    addNumber (app, "--busy-polls", "N", 0, 1000000, options.busyPolls);
    addValue (app, "--error", "CMD=ERRNO", [&options] (const std::string& value)
    {
        const auto eq = value.find ('=');
        long long command = 0, errorNumber = 0;
        // 3=5 splits into command 3 and error number 5. A second equals sign would land in the
        // number after the first and fail there.
        if (eq == std::string::npos
             || ! parseNumber (value.substr (0, eq), 0, 8, 0, command)
             || ! parseNumber (value.substr (eq + 1), 0, 255, 0, errorNumber))
            refuse ("--error takes CMD=ERRNO with CMD 0 to 8 and ERRNO 0 to 255");
        options.errorForCommand[(int) command] = (int) errorNumber;
    });
    // Replaces the TakeLast set by addValue. Besides allowing repeats, TakeAll is what
    // optionSynopsis looks for when it adds the dots.
    app.get_option ("--error")->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    addNumber (app, "--no-reply-at", "N", 0, 0x7fffffff, options.noReplyAt);
    addNumber (app, "--wrong-echo-at", "N", 0, 0x7fffffff, options.wrongEchoAt);
    addNumber (app, "--unplug-after", "N", 0, 0x7fffffff, options.unplugAfter);
    addNumber (app, "--unplug-when-idle", "MS", 0, 3600000, options.unplugWhenIdleMs);
    app.add_flag_callback ("--garbage", [&options] { options.garbage = true; })->trigger_on_parse();
    addValue (app, "--log", "FILE", [&options] (const std::string& value) { options.logFile = value; });
   #ifndef _WIN32
    addValue (app, "--gadget", "FOLDER", [&options] (const std::string& value) { options.gadgetFolder = value; });
    addValue (app, "--udc", "NAME", [&options] (const std::string& value) { options.udc = value; });
    addValue (app, "--uhid", "VID:PID", [&options] (const std::string& value)
    {
        unsigned vendor = 0, product = 0;
        char end = 0;
        // The final %c catches trailing text: 1209:0001 fills two fields and passes, 1209:0001x
        // fills three and is refused. A vendor other than 0 also keeps the packed identity from
        // being 0, which stands for no uhid device.
        if (std::sscanf (value.c_str(), "%4x:%4x%c", &vendor, &product, &end) != 2 || vendor == 0)
            refuse ("--uhid takes VID:PID in hexadecimal such as 1209:0001");
        // 1209:0001 packs into 0x12090001, vendor in the upper half.
        options.uhidIdentity = vendor << 16 | product;
    });
   #endif
}

std::string optionError (const CLI::App& app, const CLI::ParseError* error)
{
    if (error != nullptr)
    {
        const std::string what = error->what();
        // CLI11 puts the option's name before the colon in this message, so the cut leaves just
        // the name.
        if (dynamic_cast<const CLI::ArgumentMismatch*> (error) != nullptr)
            return "missing value after " + what.substr (0, what.find (':'));
        return what;
    }

    // What no option claimed: the first word is the one to name.
    const auto left = app.remaining();
    return left.empty() ? std::string() : "unknown option " + left.front();
}

bool parseDeviceOptions (const std::vector<std::string>& words, VirtualDeviceOptions& options, std::string& error)
{
    CLI::App app;
    // Without a name this removes CLI11's built-in help option, so --help counts as an unknown
    // word here. allow_extras then collects such words for optionError instead of throwing at the
    // first.
    app.set_help_flag();
    app.allow_extras();
    addDeviceOptions (app, options);

    try
    {
        // CLI11 takes a vector of arguments last word first, hence the reversed iterators.
        app.parse (std::vector<std::string> (words.rbegin(), words.rend()));
        error = optionError (app, nullptr);
    }
    catch (const CLI::ParseError& thrown)
    {
        // Options parsed before the bad one have already been written, so a caller that needs the
        // old values must pass a copy.
        error = optionError (app, &thrown);
    }
    return error.empty();
}

std::string optionSynopsis (const CLI::App& app, const std::string& first, std::size_t width)
{
    // Each option as "[--name VALUE]", "..." after one that may be repeated.
    std::vector<std::string> words;
    for (const auto* option : app.get_options())
    {
        // Options without a long name have nothing to print after the dashes.
        if (option->get_lnames().empty())
            continue;
        auto word = "[--" + option->get_lnames().front();
        if (! option->get_option_text().empty())
            word += " " + option->get_option_text();
        word += option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ? "]..." : "]";
        words.push_back (word);
    }

    const std::string indent (first.size(), ' ');
    std::string text, line;
    for (const auto& word : words)
    {
        // An empty line is never broken, so a word wider than the limit still gets a line to
        // itself instead of producing blank ones.
        if (! line.empty() && indent.size() + line.size() + 1 + word.size() > width)
        {
            text += (text.empty() ? first : indent) + " " + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line is still pending here. If nothing was wrapped before it, it is also the first
    // and takes first instead of the indent.
    return text + (text.empty() ? first : indent) + " " + line + "\n";
}
