// kvl330-virtual: one virtual KVL-330 in the foreground. It plugs in, says
// where, serves until asked to stop (SIGINT or SIGTERM; Ctrl+C or closing the
// console on Windows) or until --unplug-after ends it, then unplugs and keeps
// its memory in --flash-dir.
#include "VirtualDevice.h"
#include "StopRequest.h"
#include "platform/DllSearch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
    const char* usage =
        "usage: kvl330-virtual [--type N] [--firmware-number N] [--version X.YY] [--date-code HHHHHHHH]\n"
        "                      [--flash-dir DIR] [--reply-delay-us N] [--begin-delay-ms N] [--busy-polls N]\n"
        "                      [--error CMD=ERRNO]... [--no-reply-at N] [--wrong-echo-at N] [--unplug-after N]\n"
        "                      [--garbage] [--log FILE]\n";

    bool parseNumber (const std::string& text, long long low, long long high, int base, long long& value)
    {
        if (text.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        value = std::strtoll (text.c_str(), &end, base);
        return errno == 0 && end != nullptr && *end == '\0' && value >= low && value <= high;
    }

    bool parseArguments (int argc, char** argv, VirtualDeviceOptions& options, std::string& error)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string name = argv[i];

            if (name == "--garbage")
            {
                options.garbage = true;
                continue;
            }

            if (i + 1 >= argc)
            {
                error = name == "--help" ? "" : "missing value after " + name;
                return false;
            }

            const std::string value = argv[++i];
            long long n = 0;
            const auto number = [&] (long long low, long long high, int base = 0)
            {
                if (parseNumber (value, low, high, base, n))
                    return true;
                error = "bad value for " + name + ": " + value;
                return false;
            };

            if (name == "--type")                  { if (! number (0, 0x7fffffff)) return false; options.type = (int) n; }
            else if (name == "--firmware-number")  { if (! number (0, 0x7fffffff)) return false; options.firmwareNumber = (int) n; }
            else if (name == "--version")
            {
                if (value.size() != 4)
                {
                    error = "--version takes four characters such as 1.05";
                    return false;
                }
                options.version = value;
            }
            else if (name == "--date-code")
            {
                if (value.size() != 8 || ! number (0, 0xffffffffLL, 16))
                {
                    error = "--date-code takes eight hexadecimal digits such as 20240315";
                    return false;
                }
                options.dateCode = (std::uint32_t) n;
            }
            else if (name == "--flash-dir")        options.flashDir = value;
            else if (name == "--reply-delay-us")   { if (! number (0, 60000000)) return false; options.replyDelayUs = (int) n; }
            else if (name == "--begin-delay-ms")
            {
                // A device that erases its flash before it answers "begin".
                if (! number (0, 600000))
                    return false;
                FaultRule rule;
                rule.kind = RequestKind::begin;
                rule.fault = ReplyFault::late;
                rule.lateMs = (int) n;
                options.faults.push_back (rule);
            }
            else if (name == "--busy-polls")       { if (! number (0, 1000000)) return false; options.busyPolls = (int) n; }
            else if (name == "--no-reply-at")      { if (! number (0, 0x7fffffff)) return false; options.noReplyAt = (int) n; }
            else if (name == "--wrong-echo-at")    { if (! number (0, 0x7fffffff)) return false; options.wrongEchoAt = (int) n; }
            else if (name == "--unplug-after")     { if (! number (0, 0x7fffffff)) return false; options.unplugAfter = (int) n; }
            else if (name == "--log")              options.logFile = value;
            else if (name == "--error")
            {
                const auto eq = value.find ('=');
                long long command = 0, errorNumber = 0;
                if (eq == std::string::npos
                     || ! parseNumber (value.substr (0, eq), 0, 8, 0, command)
                     || ! parseNumber (value.substr (eq + 1), 0, 255, 0, errorNumber))
                {
                    error = "--error takes CMD=ERRNO with CMD 0 to 8 and ERRNO 0 to 255";
                    return false;
                }
                options.errorForCommand[(int) command] = (int) errorNumber;
            }
            else
            {
                error = "unknown option " + name;
                return false;
            }
        }
        return true;
    }
}

int main (int argc, char** argv)
{
    confineDllSearchToSystem32();
    VirtualDeviceOptions options;
    std::string error;

    if (! parseArguments (argc, argv, options, error))
    {
        if (! error.empty())
            std::cerr << "kvl330-virtual: " << error << "\n";
        std::cerr << usage;
        return 2;
    }

    catchStopRequests();

    VirtualDevice device (options);

    if (! device.plugIn (&error))
    {
        std::cerr << "kvl330-virtual: " << error << "\n";
        return 1;
    }

    std::printf ("plugged in: %s\n", device.socketPath().c_str());
    std::fflush (stdout);

    while (device.isPluggedIn())
        if (waitForStopRequest (50))
            break;

    device.unplug();

    int result = 0;
    if (! options.flashDir.empty() && ! device.saveMemory (&error))
    {
        std::cerr << "kvl330-virtual: cannot save the memory: " << error << "\n";
        result = 1;
    }
    std::fflush (stdout);
    stopRequestHandled();
    return result;
}
