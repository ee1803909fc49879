// Fuzzes the device library's transport from the device's side: a hostile
// peer plugs in, sends whatever hello and packets the input says (any size),
// may stop writing or close at any moment, while the host side writes and
// reads through the library's C interface. The library must neither crash nor
// hang, hand out only whole reports that the peer really sent, in order, and
// notice every closed connection.
#include "HidTransport.h"
#include "kvl330hid.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using Report = std::vector<std::uint8_t>;

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "transport: %s\n", what);
        std::abort();
    }
}

std::string runtimeFolder()
{
    static const std::string folder = []
    {
        char base[] = "/tmp/kvl-fuzz-transport-XXXXXX";
        require (::mkdtemp (base) != nullptr, "no temporary folder");
        ::setenv ("XDG_RUNTIME_DIR", base, 1);

        char path[256], why[256];
        require (kvlRuntimeFolder (path, sizeof path, why, sizeof why) == 1, why);

        HID_Initialize (nullptr);
        HID_SetCallback (nullptr, 0, 0, 0);   // notifications go nowhere; the fuzzer polls
        HID_Start();
        std::atexit ([] { HID_Stop(); HID_Finalize(); });
        return std::string (path);
    }();
    return folder;
}

int deviceCount()
{
    std::int32_t numbers[128];
    const int count = HID_EnumHIDno (numbers);
    require (count >= 0 && count <= 128, "device count out of range");
    return count;
}

// libFuzzer's SIGALRM, which checks for slow inputs, can cut a wait short.
bool waitReadable (int fd, int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        pollfd entry { fd, POLLIN, 0 };
        const int ready = ::poll (&entry, 1, (int) std::max<long long> (0, left));

        if (ready >= 0)
            return ready == 1;
        if (errno != EINTR || left <= 0)
            return false;
    }
}

template <typename Condition>
bool waitFor (Condition condition, int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    return true;
}

struct Input
{
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t byte()   { if (size == 0) return 0; --size; return *data++; }
    Report bytes (std::size_t n)
    {
        n = std::min (n, size);
        Report r (data, data + n);
        data += n;
        size -= n;
        return r;
    }
};
}

// libFuzzer calls this once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static int plugCount = 0;
    const auto folder = runtimeFolder();
    Input in { data, size };

    // Plug in as a virtual device does: bound under a hidden name, then renamed.
    const std::string hidden = folder + "/.fuzz-" + std::to_string (plugCount);
    const std::string path = folder + "/fuzz-" + std::to_string (plugCount++) + ".sock";
    const int listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof address.sun_path, "%s", hidden.c_str());
    require (::bind (listenFd, (const sockaddr*) &address, sizeof address) == 0 && ::listen (listenFd, 4) == 0
             && std::rename (hidden.c_str(), path.c_str()) == 0, "cannot plug in");

    require (waitReadable (listenFd, 2000), "the library never connected");
    const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    require (fd >= 0, "accept failed");

    std::deque<Report> sentReports;   // 64-byte packets sent after a good hello
    bool greeted = false, closed = false, halfClosed = false;
    int ops = 0;

    while (in.size > 0 && ! closed && ops++ < 64)
    {
        switch (in.byte() % 7)
        {
            case 0:   // a hello of any length and content
            {
                const auto hello = in.bytes (in.byte() % 24);
                if (halfClosed || ::send (fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0)
                    break;

                if (greeted)
                {
                    closed = true;   // after the hello, anything but a report ends the device
                }
                else
                {
                    std::int32_t type = 0, firmware = 0;
                    greeted = kvlDecodeHello (hello.data(), hello.size(), &type, &firmware) != 0;
                    closed = ! greeted;   // the library drops a peer with a bad hello
                }
                break;
            }
            case 1:   // a good hello
            {
                std::uint8_t hello[kvlHelloSize];
                kvlEncodeHello (hello, in.byte() % 2 == 0 ? 402 : in.byte(), 0x0102);
                if (! halfClosed && ::send (fd, hello, sizeof hello, MSG_NOSIGNAL) == (ssize_t) sizeof hello)
                {
                    closed = greeted;   // a second hello is not a report
                    greeted = true;
                }
                break;
            }
            case 2:   // a packet of any size
            {
                const auto length = (std::size_t) in.byte() % 100;
                auto packet = in.bytes (length);
                packet.resize (length, 0xA5);
                if (! halfClosed && greeted && ::send (fd, packet.data(), packet.size(), MSG_NOSIGNAL) >= 0)
                {
                    if (length == KVL330HID_REPORT_SIZE)
                        sentReports.push_back (packet);
                    else
                        closed = true;   // a wrong size ends the device
                }
                break;
            }
            case 3:   // the host writes to every device it knows
            {
                std::int32_t numbers[128];
                const int count = HID_EnumHIDno (numbers);
                std::uint8_t report[KVL330HID_REPORT_SIZE] = { 0xF0, 0 };
                for (int i = 0; i < count; ++i)
                    HID_Write (numbers[i], report, in.byte() % 70);
                std::uint8_t sink[128];
                while (::recv (fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
                break;
            }
            case 4:   // the host reads what has arrived
            {
                std::int32_t numbers[128];
                const int count = HID_EnumHIDno (numbers);
                for (int i = 0; i < count; ++i)
                {
                    std::uint8_t buffer[KVL330HID_REPORT_SIZE];
                    std::int32_t length = in.byte() % 80;
                    const int capacity = length;
                    while (HID_Input (numbers[i], buffer, &length) == 1)
                    {
                        require (length == std::min (capacity, (int) KVL330HID_REPORT_SIZE), "report of a wrong length");
                        require (! sentReports.empty(), "a report the peer never sent");
                        require (std::equal (buffer, buffer + length, sentReports.front().begin()), "reports out of order");
                        sentReports.pop_front();
                        length = capacity;
                    }
                }
                break;
            }
            case 5:   // the peer stops writing
                ::shutdown (fd, SHUT_WR);
                halfClosed = true;
                break;
            default:  // the peer goes away at once
                closed = true;
                break;
        }
    }

    ::close (fd);
    ::close (listenFd);
    ::unlink (path.c_str());

    // Every connection closed must be noticed, whatever state it was in.
    require (waitFor ([] { return deviceCount() == 0; }, 2000), "a closed device is still listed");
    return 0;
}
