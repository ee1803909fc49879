// Round trip of one report through the whole device link: HID_Write on a
// worker thread, the virtual device's reply, the input message on the JUCE
// message thread, HID_Input in the controller, and the worker woken again,
// as in an update. Also measures how exactly a requested reply delay is kept,
// and what the link adds to a 1 ms device's own time, the floor of an update
// against such a device. Each figure that a ratio is taken of comes from
// several runs, each run's figure its mean per exchange, as the update
// benchmark takes its own, so that both sides of a ratio are alike.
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
#include <string>
#include <vector>

namespace
{
    constexpr int exchanges = 10000;
    constexpr int warmUp = 200;
    constexpr int usbExchanges = 3000;
    // As many runs as the update benchmark makes of each kind of update.
    constexpr int runs = 3;

    struct ReplyWaiter : HidHandler
    {
        void handleDeviceRemoved() override   {}
        void handleDeviceArrived() override   {}
        void handleInputReport (int) override { replied.signal(); }
        juce::WaitableEvent replied;
    };

    struct Figures { double median = 0, p99 = 0, mean = 0; bool ok = false; };

    double medianOf (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    std::string jsonList (const std::vector<double>& v)
    {
        std::string text = "[";
        for (std::size_t i = 0; i < v.size(); ++i)
            text += (i > 0 ? ", " : "") + std::to_string (v[i]);
        return text + "]";
    }

    // Runs on its own thread like the transfer worker: one report in flight,
    // each reply awaited on an event that the message thread signals.
    class Exchanger : public juce::Thread
    {
    public:
        Exchanger (HidCtrl& c, ReplyWaiter& w, VirtualDevice& d)
            : juce::Thread ("UpdatingThread"), ctrl (c), waiter (w), device (d) {}

        void run() override
        {
            for (int i = 0; i < runs; ++i)
            {
                plain = measure (exchanges);
                plainMeans.push_back (plain.mean);
            }
            device.setReplyDelayUs (100);
            delayed = measure (exchanges);

            device.setReplyDelayUs (1000);
            for (int i = 0; i < runs; ++i)
            {
                const auto before = device.replyTimes();
                slow = measure (usbExchanges);
                const auto after = device.replyTimes();
                if (after.replies > before.replies)
                {
                    slowDeviceUs = (after.seconds - before.seconds) / (double) (after.replies - before.replies) * 1e6;
                    // The device's replies in the warm-up are in its count too, so
                    // its mean per reply is taken off the link's mean per exchange.
                    linkAddedMeans.push_back (slow.mean - slowDeviceUs);
                }
            }

            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        Figures plain, delayed, slow;
        double slowDeviceUs = 0;   // the 1 ms device's own measured time per reply
        std::vector<double> plainMeans, linkAddedMeans;   // one a run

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
                double sum = 0;
                for (const auto t : times)
                    sum += t;
                result.mean = sum / (double) times.size();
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
    std::vector<double> plainMeans, linkAddedMeans;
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
        plainMeans = exchanger.plainMeans;
        linkAddedMeans = exchanger.linkAddedMeans;
        ctrl.close();
    }
    std::filesystem::remove_all (folder);

    if (! plain.ok || ! delayed.ok || ! slow.ok || (int) plainMeans.size() != runs || (int) linkAddedMeans.size() != runs)
    {
        std::fprintf (stderr, "roundtrip: the device did not answer\n");
        return 1;
    }

    std::printf ("round trip over %d exchanges: median %.1f us, p99 %.1f us\n", exchanges, plain.median, plain.p99);
    std::printf ("round trip, mean per exchange in each of %d runs:", runs);
    for (const auto m : plainMeans)
        std::printf (" %.1f", m);
    std::printf (" us\nthe link's addition to the 1 ms device, mean per exchange in each run:");
    for (const auto m : linkAddedMeans)
        std::printf (" %.1f", m);
    std::printf (" us\n");
    std::printf ("with a 100 us reply delay: median %.1f us (added %.1f us)\n", delayed.median, delayed.median - plain.median);
    std::printf ("with the 1 ms device: median %.1f us, the device's own %.1f us a reply (the link adds %.1f us)\n",
                 slow.median, slowDeviceUs, slow.median - slowDeviceUs);

    std::ofstream out (argv[1]);
    out << "{\n"
        << "  \"roundtrip_us_median\": " << plain.median << ",\n"
        << "  \"roundtrip_us_p99\": " << plain.p99 << ",\n"
        << "  \"roundtrip_reply_delay_100us_added_us_median\": " << (delayed.median - plain.median) << ",\n"
        << "  \"roundtrip_1ms_device_link_us_median\": " << (slow.median - slowDeviceUs) << ",\n"
        // Medians over the runs of each run's mean: the statistic the update benchmark gives.
        << "  \"roundtrip_us_per_exchange\": " << medianOf (plainMeans) << ",\n"
        << "  \"roundtrip_us_per_exchange_runs\": " << jsonList (plainMeans) << ",\n"
        << "  \"roundtrip_1ms_device_link_us_per_exchange\": " << medianOf (linkAddedMeans) << ",\n"
        << "  \"roundtrip_1ms_device_link_us_per_exchange_runs\": " << jsonList (linkAddedMeans) << "\n"
        << "}\n";
    return out ? 0 : 1;
}
