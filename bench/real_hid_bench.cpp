// The device link through a real kernel's USB and HID stacks beside the
// socket link, in one run on one machine: the round trip of one report
// (HID_Write on a worker, the reply through the message thread, as in an
// update) and a whole update of a main image by the console updater. The
// real stack is a USB HID gadget on dummy_hcd, so it needs a kernel of its
// own: run on the host, the program runs itself again inside
// scripts/qemu-guest's guest (software emulation, one vCPU) and both links
// are measured there. dummy_hcd keeps no USB frame timing, so its figures
// say what the kernel's HID path costs, not what a real KVL-330 takes.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ImageMaker.h"
#include "VirtualDevice.h"
#include "HidrawNode.h"
#include "console/MessageLoop.h"
#include "device/HidCtrl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr int exchanges = 2000;
    constexpr int warmUp = 100;

    struct ReplyWaiter : HidHandler
    {
        void handleDeviceRemoved() override   {}
        void handleDeviceArrived() override   {}
        void handleInputReport (int) override { replied.signal(); }
        juce::WaitableEvent replied;
    };

    struct Figures
    {
        double medianUs = 0, p99Us = 0, updateS = 0;
        bool ok = false;
        std::string why;
    };

    class Exchanger : public juce::Thread
    {
    public:
        Exchanger (HidCtrl& c, ReplyWaiter& w) : juce::Thread ("UpdatingThread"), ctrl (c), waiter (w) {}

        void run() override
        {
            std::uint8_t report[64] = { 0xF0, 0 };
            std::vector<double> times;
            ok = true;
            for (int i = 0; i < warmUp + exchanges && ok; ++i)
            {
                const auto start = std::chrono::steady_clock::now();
                ctrl.write (report);
                ok = waiter.replied.wait (10000);
                if (i >= warmUp)
                    times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count());
            }
            if (ok)
            {
                std::sort (times.begin(), times.end());
                median = times[times.size() / 2];
                p99 = times[(times.size() * 99) / 100];
            }
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        bool ok = false;
        double median = 0, p99 = 0;

    private:
        HidCtrl& ctrl;
        ReplyWaiter& waiter;
    };

    int runProgram (const std::vector<std::string>& args, const std::string& folder)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (::chdir (folder.c_str()) != 0)
                ::_exit (127);
            ::setenv ("DISPLAY", "", 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            std::freopen ("/dev/null", "w", stdout);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128;
    }

    // Round trips through a library session of their own.
    void measureRoundTrips (const VirtualDeviceOptions& options, Figures& figures)
    {
        VirtualDevice device (options);
        std::string error;
        if (! device.plugIn (&error))
        {
            figures.why = "no device: " + error;
            return;
        }
        ReplyWaiter waiter;
        HidCtrl ctrl;
        ctrl.open (&waiter);   // false while the device is not there yet; arrivals are still watched
        // A USB device is enumerated a moment after it is plugged in.
        messageLoop::runUntil ([&] { return ctrl.isConnected(); }, 20000);
        if (! ctrl.isConnected())
        {
            figures.why = "the library did not find the device";
            return;
        }
        Exchanger exchanger (ctrl, waiter);
        exchanger.startThread();
        juce::MessageManager::getInstance()->runDispatchLoop();
        exchanger.stopThread (10000);
        ctrl.close();
        if (! exchanger.ok)
        {
            figures.why = "the device stopped answering";
            return;
        }
        figures.medianUs = exchanger.median;
        figures.p99Us = exchanger.p99;
    }

    // A whole update by the console updater, a process of its own.
    void measureUpdate (const VirtualDeviceOptions& options, const std::string& packageFolder, Figures& figures)
    {
        if (! figures.why.empty())
            return;
        VirtualDevice device (options);
        if (! device.plugIn())
        {
            figures.why = "no device for the update";
            return;
        }
        // The updater looks for the device once, at its start.
        if (! options.gadgetFolder.empty() && hidraw::waitForNode (0x1209, 0x0001).empty())
        {
            figures.why = "the kernel made no hidraw node for the gadget";
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const int code = runProgram ({ std::string (KVL_BIN_DIR) + "/kvl330-update", "update", packageFolder, "--yes" }, packageFolder);
        figures.updateS = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        figures.ok = code == 0 && device.finishReceived();
        if (! figures.ok)
            figures.why = "the update ended with exit code " + std::to_string (code);
    }

    bool makeGadget (std::string& folder, std::string& why)
    {
        const std::string command = std::string (KVL_SOURCE_DIR) + "/scripts/usb-gadget create kvl330-bench 1209:0001";
        FILE* p = ::popen (command.c_str(), "r");
        char line[512] = {};
        if (p == nullptr || std::fgets (line, sizeof line, p) == nullptr)
            why = "scripts/usb-gadget create failed";
        if (p != nullptr && ::pclose (p) != 0 && why.empty())
            why = "scripts/usb-gadget create failed";
        folder = line;
        while (! folder.empty() && (folder.back() == '\n' || folder.back() == ' '))
            folder.pop_back();
        ::mkdir ("/etc/kvl330hid", 0755);
        std::ofstream list ("/etc/kvl330hid/devices");
        list << "1209:0001 402\n";
        return why.empty() && (bool) list;
    }

    // On the host: the same program inside the guest, its figures carried out.
    int runInGuest (const char* self, const std::string& output)
    {
        char folder[] = "/tmp/kvl-real-hid-bench-XXXXXX";
        if (::mkdtemp (folder) == nullptr)
            return 1;
        const std::string command = "cd " + std::string (KVL_SOURCE_DIR) + " && scripts/qemu-guest --out " + folder
                                    + " --timeout 600 sh -c '\"$0\" \"$KVL_GUEST_OUT/figures.json\"' " + self;
        const int status = std::system (command.c_str());
        const int code = WIFEXITED (status) ? WEXITSTATUS (status) : 1;
        const auto figures = std::string (folder) + "/figures.json";
        int result = 0;
        if (code == 77)
        {
            std::printf ("real_hid_bench: skipped: qemu cannot run here\n");
            std::ofstream (output) << "{ \"real_hid_skipped\": \"qemu cannot run here\" }\n";
        }
        else if (code != 0 || ! std::filesystem::copy_file (figures, output, std::filesystem::copy_options::overwrite_existing))
        {
            std::fprintf (stderr, "real_hid_bench: the guest run failed (exit %d; its console: %s/console.log)\n", code, folder);
            return 1;
        }
        std::filesystem::remove_all (folder);
        return result;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    const std::string self = std::filesystem::canonical ("/proc/self/exe").string();
    if (std::getenv ("KVL_GUEST_KERNEL") == nullptr)
        return runInGuest (self.c_str(), argv[1]);

    // Each link's round trips in a process of its own (OUTPUT socket, or
    // OUTPUT usb GADGET): a program opens the device library once in its life.
    if (argc >= 3)
    {
        VirtualDeviceOptions options;
        if (argc >= 4)
            options.gadgetFolder = argv[3];
        juce::ScopedJuceInitialiser_GUI juce;
        Figures figures;
        measureRoundTrips (options, figures);
        std::ofstream (argv[1]) << figures.medianUs << " " << figures.p99Us << " " << figures.why << "\n";
        return figures.why.empty() ? 0 : 1;
    }

    char folder[] = "/tmp/kvl-bench-XXXXXX";
    if (::mkdtemp (folder) == nullptr)
        return 1;
    ::setenv ("XDG_RUNTIME_DIR", folder, 1);
    const std::string packageFolder = std::string (folder) + "/package";
    std::filesystem::create_directories (packageFolder);
    package::writeImage (juce::File (packageFolder + "/KVL330v105.bin"), package::makeMainImage ("1.05", 0x20250601, 42));

    std::string gadget, why;
    if (! makeGadget (gadget, why))
    {
        std::fprintf (stderr, "real_hid_bench: %s\n", why.c_str());
        return 1;
    }

    VirtualDeviceOptions socket, usb;
    usb.gadgetFolder = gadget;
    Figures socketLink, usbLink;
    for (auto* link : { &socketLink, &usbLink })
    {
        const auto part = std::string (folder) + "/roundtrip";
        std::vector<std::string> args { self, part, link == &usbLink ? "usb" : "socket" };
        if (link == &usbLink)
            args.push_back (gadget);
        const bool ran = runProgram (args, folder) == 0;
        std::ifstream in (part);
        in >> link->medianUs >> link->p99Us;
        if (! ran)
            std::getline (in >> std::ws, link->why);
        if (! ran && link->why.empty())
            link->why = "its round trips did not run";
    }
    measureUpdate (socket, packageFolder, socketLink);
    measureUpdate (usb, packageFolder, usbLink);

    for (const auto& [name, f] : { std::pair { "socket link", socketLink }, std::pair { "USB HID (dummy_hcd, hidraw)", usbLink } })
    {
        if (f.ok)
            std::printf ("%-28s round trip median %8.1f us, p99 %8.1f us; a whole main image %6.1f s\n", name, f.medianUs, f.p99Us, f.updateS);
        else
            std::printf ("%-28s failed: %s\n", name, f.why.c_str());
    }
    std::printf ("(in a guest under software emulation, one vCPU; dummy_hcd keeps no USB timing: not a real device's figures)\n");
    if (! socketLink.ok || ! usbLink.ok)
        return 1;

    std::ofstream out (argv[1]);
    out << "{\n"
        << "  \"real_hid_socket_roundtrip_us_median\": " << socketLink.medianUs << ",\n"
        << "  \"real_hid_socket_roundtrip_us_p99\": " << socketLink.p99Us << ",\n"
        << "  \"real_hid_socket_update_s\": " << socketLink.updateS << ",\n"
        << "  \"real_hid_usb_roundtrip_us_median\": " << usbLink.medianUs << ",\n"
        << "  \"real_hid_usb_roundtrip_us_p99\": " << usbLink.p99Us << ",\n"
        << "  \"real_hid_usb_update_s\": " << usbLink.updateS << "\n"
        << "}\n";
    return out ? 0 : 1;
}
