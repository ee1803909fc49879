// Helpers of the Windows device tests: a private device scope per test, a
// real hidden window whose messages are recorded, a GetMessage pump with a
// time limit, the library started against that window, and kvl330-virtual.exe
// as a child process.
#pragma once

#include <windows.h>

#include "HidReport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace windevicetest
{
    constexpr UINT removalMessage = 0x401;
    constexpr UINT arrivalMessage = 0x402;
    constexpr UINT inputMessage = 0x403;

    using Report = HidReport;

    struct Posted
    {
        UINT message;
        WPARAM wParam;
    };

    /** Gives this process (and the programs it starts) device names of its own. */
    class ScopedDeviceScope
    {
    public:
        ScopedDeviceScope();
        ~ScopedDeviceScope();
        const std::wstring& tag() const noexcept   { return scope; }

    private:
        std::wstring scope;
    };

    /** The hidden notification window as the updater makes it, recording every device message. */
    class HiddenWindow
    {
    public:
        HiddenWindow();
        ~HiddenWindow();

        HWND handle() const noexcept                     { return window; }
        const std::vector<Posted>& messages() const      { return posted; }
        int count (UINT message) const;
        /** wParam of the last message of this kind, or -1. */
        long long lastParam (UINT message) const;

    private:
        static LRESULT CALLBACK windowProc (HWND, UINT, WPARAM, LPARAM);
        HWND window = nullptr;
        std::vector<Posted> posted;
    };

    /** Runs GetMessage/DispatchMessage until the condition holds; false after timeoutMs. */
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);
    /** Runs the message loop for a while, for checks that something does not happen. */
    void pumpFor (int milliseconds);

    /** HID_Initialize, HID_SetCallback to the window and HID_Start; the reverse when it ends. */
    class LibrarySession
    {
    public:
        explicit LibrarySession (HWND window);
        ~LibrarySession();
        bool started() const noexcept   { return ok; }
        /** True for the first session of this process: device numbers then start at 1. */
        bool firstInProcess() const noexcept   { return first; }

    private:
        bool ok = false;
        bool first = false;
    };

    std::vector<int> deviceNumbers();
    Report makeReport (std::uint8_t target, std::uint8_t command);

    /** kvl330-virtual.exe as a child process; killed when it goes out of scope. */
    class VirtualProcess
    {
    public:
        explicit VirtualProcess (const std::string& arguments = {});
        ~VirtualProcess();

        /** The pipe name from its "plugged in: ..." line, empty if it never said it. */
        const std::string& pipeName() const noexcept   { return name; }
        const std::string& firstLine() const noexcept  { return line; }
        /** The next line it prints (without its line end), empty once its output ends. */
        std::string readLine();
        void kill();
        /** Exit code once ended within the time, else -1. */
        long waitForExit (int timeoutMs);

    private:
        PROCESS_INFORMATION process {};
        HANDLE output = nullptr;
        std::string line, name;
    };

    /** Milliseconds since an arbitrary start, for figures the tests print. */
    double nowMs();
}
