// One parser for a virtual device's options, shared by the command line and
// the line file.
#include "DeviceOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{
    bool parseNumber (const std::string& text, long long low, long long high, int base, long long& value)
    {
        if (text.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        value = std::strtoll (text.c_str(), &end, base);
        return errno == 0 && end != nullptr && *end == '\0' && value >= low && value <= high;
    }
}

bool parseDeviceOptions (const std::vector<std::string>& words, VirtualDeviceOptions& options, std::string& error)
{
    for (size_t i = 0; i < words.size(); ++i)
    {
        const std::string name = words[i];

        if (name == "--garbage")
        {
            options.garbage = true;
            continue;
        }

        if (i + 1 >= words.size())
        {
            error = name == "--help" ? "" : "missing value after " + name;
            return false;
        }

        const std::string value = words[++i];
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
        else if (name == "--write-us")         { if (! number (0, 100000)) return false; options.writeCostUs = (int) n; }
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
        else if (name == "--unplug-when-idle") { if (! number (0, 3600000)) return false; options.unplugWhenIdleMs = (int) n; }
        else if (name == "--log")              options.logFile = value;
       #ifndef _WIN32
        else if (name == "--gadget")           options.gadgetFolder = value;
        else if (name == "--udc")              options.udc = value;
        else if (name == "--uhid")
        {
            unsigned vendor = 0, product = 0;
            char end = 0;
            if (std::sscanf (value.c_str(), "%4x:%4x%c", &vendor, &product, &end) != 2 || vendor == 0)
            {
                error = "--uhid takes VID:PID in hexadecimal such as 1209:0001";
                return false;
            }
            options.uhidIdentity = vendor << 16 | product;
        }
       #endif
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
