// kvl330-hidraw-roundtrip: talks to a KVL-330 through the kernel's hidraw
// node alone, as any host program would: finds the node of VID:PID, sends
// state queries and checks every reply, and prints the round trips' times.
// --without-report-id writes each report as its bare 64 bytes, leaving out
// the report-ID byte 0 that a device without report IDs needs in front: the
// mistake the real-kernel stage must be able to catch.
#include "HidrawNode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    int usage()
    {
        std::fprintf (stderr, "usage: kvl330-hidraw-roundtrip [--count N] [--without-report-id] VID:PID\n");
        return 2;
    }
}

int main (int argc, char** argv)
{
    int count = 100;
    bool withReportId = true;
    std::string identity;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc)        count = std::atoi (argv[++i]);
        else if (a == "--without-report-id")       withReportId = false;
        else if (a == "--help")                    return usage(), 0;
        else if (identity.empty() && a.find (':') != std::string::npos) identity = a;
        else                                       return usage();
    }
    unsigned vendor = 0, product = 0;
    if (identity.empty() || std::sscanf (identity.c_str(), "%x:%x", &vendor, &product) != 2 || count < 1)
        return usage();

    const auto node = hidraw::waitForNode (vendor, product);
    if (node.empty())
    {
        std::fprintf (stderr, "kvl330-hidraw-roundtrip: no hidraw node for %04x:%04x within 10 s\n", vendor, product);
        return 1;
    }
    const int fd = ::open (node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
    {
        std::fprintf (stderr, "kvl330-hidraw-roundtrip: cannot open %s: %s\n", node.c_str(), std::strerror (errno));
        return 1;
    }

    std::vector<double> times;
    for (int i = 0; i < count; ++i)
    {
        unsigned char report[65] = {};
        unsigned char* body = withReportId ? report + 1 : report;
        body[0] = 0xF0;   // the device itself
        body[1] = 0;      // state query
        const std::size_t size = withReportId ? 65 : 64;

        const auto start = std::chrono::steady_clock::now();
        if (::write (fd, report, size) != (ssize_t) size)
        {
            std::fprintf (stderr, "kvl330-hidraw-roundtrip: write %d failed: %s\n", i + 1, std::strerror (errno));
            return 1;
        }
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, 2000) != 1)
        {
            std::fprintf (stderr, "kvl330-hidraw-roundtrip: no reply to report %d within 2 s\n", i + 1);
            return 1;
        }
        unsigned char reply[256];
        const auto n = ::read (fd, reply, sizeof reply);
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        if (n != 64 || reply[0] != 0xF0 || reply[1] != 0x80)
        {
            std::fprintf (stderr, "kvl330-hidraw-roundtrip: reply %d: %zd bytes, %02X %02X (want 64 bytes, F0 80)\n",
                          i + 1, n, n > 0 ? reply[0] : 0, n > 1 ? reply[1] : 0);
            return 1;
        }
    }
    ::close (fd);

    std::sort (times.begin(), times.end());
    std::printf ("%s: %d round trips, median %.3f ms, p99 %.3f ms\n", node.c_str(), count,
                 times[times.size() / 2], times[std::min (times.size() - 1, times.size() * 99 / 100)]);
    return 0;
}
