// How bench units share the device library when each write takes as long as
// a real full-speed interrupt transfer (1 ms) and each device answers 1 ms
// after a report: one unit against four, with calls kept apart per device
// (as the console does) and with every write made one at a time across all
// units (the bench's former rule, here imposed around each write). In one
// process with the real library, virtual devices and a JUCE message loop;
// figures are medians of three runs. Writes its figures as JSON to argv[1].
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "VirtualDevice.h"
#include "device/HidCtrl.h"
#include "update/ReportProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr int exchangesPerUnit = 1000;
constexpr int runs = 3;

struct Watcher : DeviceWatcher
{
    void deviceArrived() override {}
    void deviceRemoved (int) override {}
};

struct Unit : HidHandler
{
    void handleDeviceRemoved() override   {}
    void handleDeviceArrived() override   {}
    void handleInputReport (int) override { replied.signal(); }

    HidCtrl ctrl;
    juce::WaitableEvent replied;
};

/** Seconds per exchange, as each unit saw it on average, for `units` units
    exchanging at once; negative when a reply did not come. */
double exchangeAtOnce (DeviceBench& bench, const std::vector<int>& numbers, int units, bool oneWriteAtATime)
{
    std::vector<std::unique_ptr<Unit>> claimed;
    for (int i = 0; i < units; ++i)
    {
        claimed.push_back (std::make_unique<Unit>());
        if (! claimed.back()->ctrl.openUnit (claimed.back().get(), bench, numbers[(size_t) i]))
            return -1;
    }

    std::mutex allWrites;
    std::atomic<int> running { units }, failed { 0 };
    std::vector<double> seconds ((size_t) units);
    std::vector<std::thread> workers;
    for (int i = 0; i < units; ++i)
        workers.emplace_back ([&, i]
        {
            auto& unit = *claimed[(size_t) i];
            std::uint8_t query[64] {};
            protocol::buildStateQuery (query);
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < exchangesPerUnit && failed == 0; ++n)
            {
                if (oneWriteAtATime)
                {
                    const std::lock_guard<std::mutex> one (allWrites);
                    unit.ctrl.write (query);
                }
                else
                {
                    unit.ctrl.write (query);
                }
                if (! unit.replied.wait (10000))
                    ++failed;
            }
            seconds[(size_t) i] = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            --running;
        });

    // The replies come through the message loop, as in the console. Its
    // dispatch loop cannot be started again once stopped, so it runs in turns.
    while (running > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    for (auto& w : workers)
        w.join();
    for (auto& unit : claimed)
        unit->ctrl.close();

    double total = 0;
    for (const auto s : seconds)
        total += s;
    return failed != 0 ? -1.0 : total / units / exchangesPerUnit;
}

double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }

    char folder[] = "/tmp/kvl-bench-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 1;
    ::setenv ("XDG_RUNTIME_DIR", folder, 1);

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::vector<double> one, four, fourOneAtATime;
    bool ok = true;
    {
        VirtualDeviceOptions options;
        options.replyDelayUs = 1000;
        options.writeCostUs = 1000;
        std::vector<std::unique_ptr<VirtualDevice>> devices;
        for (int i = 0; i < 4; ++i)
        {
            devices.push_back (std::make_unique<VirtualDevice> (options));
            ok = ok && devices.back()->plugIn();
        }

        Watcher watcher;
        DeviceBench bench;
        ok = ok && bench.start (watcher);
        std::vector<int> numbers;
        for (int tries = 0; ok && tries < 500 && numbers.size() < 4; ++tries)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            numbers = bench.findAllDevices();
        }
        ok = ok && numbers.size() == 4;

        for (int r = 0; ok && r < runs; ++r)
        {
            one.push_back (exchangeAtOnce (bench, numbers, 1, false));
            four.push_back (exchangeAtOnce (bench, numbers, 4, false));
            fourOneAtATime.push_back (exchangeAtOnce (bench, numbers, 4, true));
            ok = one.back() > 0 && four.back() > 0 && fourOneAtATime.back() > 0;
            std::printf ("run %d: us per exchange: one unit %.0f, four units %.0f, four units one write at a time %.0f\n",
                         r + 1, one.back() * 1e6, four.back() * 1e6, fourOneAtATime.back() * 1e6);
        }
        bench.stop();
    }
    std::filesystem::remove_all (folder);

    if (! ok)
    {
        std::fprintf (stderr, "library_sharing: the units did not all answer\n");
        return 1;
    }

    std::ofstream out (argv[1]);
    out << "{\n"
        << "  \"sharing_1_unit_us_per_exchange\": " << medianOf (one) * 1e6 << ",\n"
        << "  \"sharing_4_units_us_per_exchange\": " << medianOf (four) * 1e6 << ",\n"
        << "  \"sharing_4_units_one_write_at_a_time_us_per_exchange\": " << medianOf (fourOneAtATime) * 1e6 << ",\n"
        << "  \"sharing_4_to_1_ratio\": " << medianOf (four) / medianOf (one) << ",\n"
        << "  \"sharing_4_to_1_ratio_one_write_at_a_time\": " << medianOf (fourOneAtATime) / medianOf (one) << "\n"
        << "}\n";
    return out ? 0 : 1;
}
