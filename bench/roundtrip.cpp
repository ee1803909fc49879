// Round trip of one report through the whole device link: HID_Write on a
// worker thread, the virtual device's reply, the input message on the JUCE
// message thread, HID_Input in the controller, and the worker woken again,
// as in an update. Also measures how exactly a requested reply delay is kept,
// and what the link adds to a 1 ms device's own time, the floor of an update
// against such a device.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "VirtualDevice.h"
#include "device/HidCtrl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{
    constexpr int exchanges = 10000;
    constexpr int warmUp = 200;
    constexpr int usbExchanges = 3000;

    struct ReplyWaiter : HidHandler
    {
        void handleDeviceRemoved() override   {}
        void handleDeviceArrived() override   {}
        void handleInputReport (int) override { replied.signal(); }
        juce::WaitableEvent replied;
    };

    struct Figures { double median = 0, p99 = 0; bool ok = false; };

    // Runs on its own thread like the transfer worker: one report in flight,
    // each reply awaited on an event that the message thread signals.
    class Exchanger : public juce::Thread
    {
    public:
        Exchanger (HidCtrl& c, ReplyWaiter& w, VirtualDevice& d)
            : juce::Thread ("UpdatingThread"), ctrl (c), waiter (w), device (d) {}

        void run() override
        {
            plain = measure (exchanges);
            device.setReplyDelayUs (100);
            delayed = measure (exchanges);

            device.setReplyDelayUs (1000);
            const auto before = device.replyTimes();
            slow = measure (usbExchanges);
            const auto after = device.replyTimes();
            if (after.replies > before.replies)
                slowDeviceUs = (after.seconds - before.seconds) / (double) (after.replies - before.replies) * 1e6;

            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        Figures plain, delayed, slow;
        double slowDeviceUs = 0;   // the 1 ms device's own measured time per reply

    private:
        Figures measure (int count)
        {
            std::uint8_t report[64] = { 0xF0, 0 };
            std::vector<double> times;
            times.reserve ((size_t) count);
            Figures result;
            result.ok = true;

            for (int i = 0; i < warmUp + count && result.ok; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                ctrl.write (report);
                result.ok = waiter.replied.wait (10000);
                const auto end = std::chrono::steady_clock::now();
                if (i >= warmUp)
                    times.push_back (std::chrono::duration<double, std::micro> (end - start).count());
            }

            if (result.ok)
            {
                std::sort (times.begin(), times.end());
                result.median = times[times.size() / 2];
                result.p99 = times[(times.size() * 99) / 100];
            }
            return result;
        }

        HidCtrl& ctrl;
        ReplyWaiter& waiter;
        VirtualDevice& device;
    };
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }

    char folder[] = "/tmp/kvl-bench-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 1;
    ::setenv ("XDG_RUNTIME_DIR", folder, 1);

    juce::ScopedJuceInitialiser_GUI juce;
    Figures plain, delayed, slow;
    double slowDeviceUs = 0;
    {
        VirtualDevice device;
        ReplyWaiter waiter;
        HidCtrl ctrl;
        if (! device.plugIn() || ! ctrl.open (&waiter))
        {
            std::fprintf (stderr, "roundtrip: no virtual device\n");
            return 1;
        }

        Exchanger exchanger (ctrl, waiter, device);
        exchanger.startThread();
        // The blocking loop, as the program runs it: it sleeps in poll until
        // the posted-message queue wakes it.
        juce::MessageManager::getInstance()->runDispatchLoop();
        exchanger.stopThread (10000);
        plain = exchanger.plain;
        delayed = exchanger.delayed;
        slow = exchanger.slow;
        slowDeviceUs = exchanger.slowDeviceUs;
        ctrl.close();
    }
    std::filesystem::remove_all (folder);

    if (! plain.ok || ! delayed.ok || ! slow.ok)
    {
        std::fprintf (stderr, "roundtrip: the device did not answer\n");
        return 1;
    }

    std::printf ("round trip over %d exchanges: median %.1f us, p99 %.1f us\n", exchanges, plain.median, plain.p99);
    std::printf ("with a 100 us reply delay: median %.1f us (added %.1f us)\n", delayed.median, delayed.median - plain.median);
    std::printf ("with the 1 ms device: median %.1f us, the device's own %.1f us a reply (the link adds %.1f us)\n",
                 slow.median, slowDeviceUs, slow.median - slowDeviceUs);

    std::ofstream out (argv[1]);
    out << "{\n"
        << "  \"roundtrip_us_median\": " << plain.median << ",\n"
        << "  \"roundtrip_us_p99\": " << plain.p99 << ",\n"
        << "  \"roundtrip_reply_delay_100us_added_us_median\": " << (delayed.median - plain.median) << ",\n"
        << "  \"roundtrip_1ms_device_link_us_median\": " << (slow.median - slowDeviceUs) << "\n"
        << "}\n";
    return out ? 0 : 1;
}
