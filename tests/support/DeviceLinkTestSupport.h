// Helpers of the device-link tests: a private runtime folder per test, a way
// to pump the real JUCE message loop until something holds, a flush of the
// posted-message queue, and a blocking report exchange straight through the
// device library (for tests that run no window).
#pragma once

#include <juce_events/juce_events.h>

#include "device/HidHandler.h"
#include "platform/NotificationWindow.h"
#include "HidReport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace devicetest
{
    /** A fresh mode-0700 folder as XDG_RUNTIME_DIR for as long as it lives. */
    class ScopedRuntimeFolder
    {
    public:
        ScopedRuntimeFolder()
        {
            char pattern[] = "/tmp/kvl-device-test-XXXXXX";
            if (::mkdtemp (pattern) == nullptr)
                throw std::runtime_error ("mkdtemp failed");
            base = pattern;
            if (const char* old = std::getenv ("XDG_RUNTIME_DIR"))
                previous = old;
            ::setenv ("XDG_RUNTIME_DIR", base.c_str(), 1);
        }

        ~ScopedRuntimeFolder()
        {
            if (previous)
                ::setenv ("XDG_RUNTIME_DIR", previous->c_str(), 1);
            else
                ::unsetenv ("XDG_RUNTIME_DIR");
            std::error_code ignored;
            std::filesystem::remove_all (base, ignored);
        }

        const std::string& path() const          { return base; }
        std::string deviceFolder() const         { return base + "/kvl330hid"; }

    private:
        std::string base;
        std::optional<std::string> previous;
    };

    /** Runs the message loop until the condition holds; false after timeoutMs. */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    /** Waits, without the message loop, until the condition holds. */
    inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    /** Delivers every message posted so far: posted messages arrive in order,
        so once a marker posted now has arrived, all earlier ones have too. */
    inline bool flushPostedMessages()
    {
        static bool seen = false;
        static WindowHandle marker = []
        {
            winRegisterClass ("DEVICE_TEST_FLUSH",
                              [] (WindowHandle, unsigned int, WinParam, WinLParam) -> WinResult { seen = true; return 0; },
                              winGetModuleHandle (nullptr));
            return winCreateWindow ("DEVICE_TEST_FLUSH", "", 0, 0, 0, 1, 1, winGetModuleHandle (nullptr));
        }();

        seen = false;
        winPostMessage (marker, 0x400, 0, 0);
        return pumpUntil ([] { return seen; });
    }

    using Report = HidReport;

    /** Counts the device events a controller passes on. */
    struct RecordingHandler : HidHandler
    {
        void handleDeviceRemoved() override     { ++removed; }
        void handleDeviceArrived() override     { ++arrived; }
        void handleInputReport (int) override   { ++inputs; }
        int removed = 0, arrived = 0, inputs = 0;
    };

    inline Report makeReport (std::uint8_t target, std::uint8_t command)
    {
        Report r {};
        r[0] = target;
        r[1] = command;
        return r;
    }

    inline void putLe32 (Report& r, int at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            r[(std::size_t) (at + i)] = (std::uint8_t) (v >> (8 * i));
    }

    /** The block-start report: the block's device address and its length. */
    inline Report blockStart (int target, std::uint32_t address, std::uint32_t length)
    {
        auto r = makeReport ((std::uint8_t) target, 2);
        putLe32 (r, 2, address);
        r[6] = 0xFF;
        putLe32 (r, 7, length);
        return r;
    }

    /** Writes one report and polls HID_Input for the reply (no window involved). */
    inline std::optional<Report> exchangeReport (int deviceNumber, const Report& request, int timeoutMs = 5000)
    {
        if (HID_Write (deviceNumber, request.data(), 64) == 0)
            return std::nullopt;

        Report reply {};
        std::int32_t length = 0;
        const bool arrived = waitUntil ([&]
        {
            length = 64;
            HID_Input (deviceNumber, reply.data(), &length);
            return length > 0;
        }, timeoutMs);

        return arrived && length == 64 ? std::optional<Report> (reply) : std::nullopt;
    }
}

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace devicetest
{
    /** The real kvl330-virtual program, started with its stdout and stderr on pipes. */
    class VirtualDeviceProcess
    {
    public:
        explicit VirtualDeviceProcess (const std::vector<std::string>& arguments)
        {
            int out[2], err[2];
            if (::pipe (out) != 0 || ::pipe (err) != 0)
                throw std::runtime_error ("pipe failed");

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
            posix_spawn_file_actions_adddup2 (&actions, err[1], 2);
            posix_spawn_file_actions_addclose (&actions, out[0]);
            posix_spawn_file_actions_addclose (&actions, err[0]);

            const std::string program = std::string (KVL_BIN_DIR) + "/kvl330-virtual";
            std::vector<std::string> all { program };
            all.insert (all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back (a.data());
            argv.push_back (nullptr);

            const int result = ::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy (&actions);
            ::close (out[1]);
            ::close (err[1]);
            outFd = out[0];
            errFd = err[0];
            if (result != 0)
                pid = -1;
        }

        ~VirtualDeviceProcess()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
            ::close (outFd);
            ::close (errFd);
        }

        /** The first line on stdout (without its newline), or empty at end of output. */
        std::string readLine()
        {
            std::string line;
            char c;
            while (::read (outFd, &c, 1) == 1 && c != '\n')
                line += c;
            return line;
        }

        std::string readAllErrors()
        {
            std::string text;
            char buffer[256];
            ssize_t n;
            while ((n = ::read (errFd, buffer, sizeof buffer)) > 0)
                text.append (buffer, (size_t) n);
            return text;
        }

        void sendSignal (int signal)     { ::kill (pid, signal); }

        /** Waits for the program to end; its exit code, or -1 when it died otherwise. */
        int waitForExit()
        {
            int status = 0;
            if (pid <= 0 || ::waitpid (pid, &status, 0) != pid)
                return -1;
            pid = -1;
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

    private:
        pid_t pid = -1;
        int outFd = -1, errFd = -1;
    };
}
