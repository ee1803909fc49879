// Helpers of the Windows device tests (see the header).
#include "WindowsDeviceTestSupport.h"

#include <algorithm>
#include <cstdio>

namespace windevicetest
{
    namespace
    {
        const char* const className = "HID_WINDOW_CALLBACK";
        // windowProc is static and is not told which object it serves, so it finds it here. Only
        // one HiddenWindow can record at a time.
        HiddenWindow* currentWindow = nullptr;

        // Tests run from Unix paths; under Wine they are reachable through drive Z:.
        std::string windowsPath (std::string path)
        {
            // "/tmp/a.exe" becomes "Z:\tmp\a.exe"; a path that does not start with a slash only
            // has its slashes turned.
            if (! path.empty() && path[0] == '/')
                path = "Z:" + path;
            std::replace (path.begin(), path.end(), '/', '\\');
            return path;
        }
    }

    ScopedDeviceScope::ScopedDeviceScope()
    {
        // The counter separates scopes within one process, the process id separates test programs
        // running side by side, and the tick count helps when an id is used again.
        static int counter = 0;
        scope = L"test" + std::to_wstring (GetCurrentProcessId()) + L"-" + std::to_wstring (++counter)
              + L"-" + std::to_wstring (GetTickCount());
        SetEnvironmentVariableW (L"KVL330HID_SCOPE", scope.c_str());
    }

    ScopedDeviceScope::~ScopedDeviceScope()
    {
        // A null value deletes the variable. An outer scope's value is not put back, so scopes
        // must not be nested.
        SetEnvironmentVariableW (L"KVL330HID_SCOPE", nullptr);
    }

    HiddenWindow::HiddenWindow()
    {
        const HINSTANCE instance = GetModuleHandleA (nullptr);
        WNDCLASSA windowClass {};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
        windowClass.hbrBackground = (HBRUSH) GetStockObject (BLACK_BRUSH);
        windowClass.lpszClassName = className;
        RegisterClassA (&windowClass);

        // Set before the window is made, because CreateWindowExA already calls windowProc.
        currentWindow = this;
        window = CreateWindowExA (0, className, className, 0x08CF0000, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
        if (window != nullptr)
            ShowWindow (window, SW_HIDE);
    }

    HiddenWindow::~HiddenWindow()
    {
        // The window goes before its class, since Windows does not unregister a class that still
        // has a window.
        if (window != nullptr)
            DestroyWindow (window);
        UnregisterClassA (className, GetModuleHandleA (nullptr));
        currentWindow = nullptr;
    }

    LRESULT CALLBACK HiddenWindow::windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Relies on the three message numbers being consecutive, with removalMessage the lowest
        // and inputMessage the highest.
        if (currentWindow != nullptr && message >= removalMessage && message <= inputMessage)
            currentWindow->posted.push_back ({ message, wParam });
        return DefWindowProcA (window, message, wParam, lParam);
    }

    int HiddenWindow::count (UINT message) const
    {
        return (int) std::count_if (posted.begin(), posted.end(), [message] (const Posted& p) { return p.message == message; });
    }

    long long HiddenWindow::lastParam (UINT message) const
    {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->message == message)
                return (long long) it->wParam;
        return -1;
    }

    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        // A thread timer makes GetMessage return now and then, so the time limit holds.
        const UINT_PTR timer = SetTimer (nullptr, 0, 10, nullptr);
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20 ms.
        const DWORD start = GetTickCount();
        // Tested once before any message is fetched, so a condition that already holds returns at
        // once.
        bool met = condition();

        while (! met && GetTickCount() - start < (DWORD) timeoutMs)
        {
            MSG msg;
            // Zero means WM_QUIT and -1 an error; both end the wait with the condition unmet.
            if (GetMessageA (&msg, nullptr, 0, 0) <= 0)
                break;
            TranslateMessage (&msg);
            DispatchMessageA (&msg);
            met = condition();
        }

        KillTimer (nullptr, timer);
        return met;
    }

    void pumpFor (int milliseconds)
    {
        const DWORD start = GetTickCount();
        // The limit is a second longer than the wait itself, so normally the condition ends the
        // loop.
        pumpUntil ([&] { return GetTickCount() - start >= (DWORD) milliseconds; }, milliseconds + 1000);
    }

    LibrarySession::LibrarySession (HWND window)
    {
        static int sessions = 0;
        // The old count is compared before it goes up, so just the session that finds 0 is the
        // first.
        first = sessions++ == 0;
        HID_Initialize (GetModuleHandleA (nullptr));
        // The window is named before HID_Start, so the library never runs without a place to post
        // to.
        HID_SetCallback (window, inputMessage, arrivalMessage, removalMessage);
        ok = HID_Start() != 0;
    }

    LibrarySession::~LibrarySession()
    {
        HID_Stop();
        HID_SetCallback (nullptr, 0, 0, 0);
        HID_Finalize();
    }

    std::vector<int> deviceNumbers()
    {
        std::int32_t numbers[128] {};
        const int count = HID_EnumHIDno (numbers);
        // A negative count would put the end of the range before its start; it gives an empty list
        // instead.
        return std::vector<int> (numbers, numbers + std::max (0, count));
    }

    Report makeReport (std::uint8_t target, std::uint8_t command)
    {
        Report report {};
        report[0] = target;
        report[1] = command;
        return report;
    }

    VirtualProcess::VirtualProcess (const std::string& arguments)
    {
        SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (! CreatePipe (&readEnd, &writeEnd, &inherit, 0))
            return;
        // The pipe was made with both ends inheritable. The child needs just the write end, so the
        // read end is taken back before it starts.
        SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOA startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);

        // The quotes keep a path with spaces in one piece. CreateProcessA takes the command line
        // as a writable buffer, hence data() on a string of our own.
        std::string command = "\"" + windowsPath (KVL_VIRTUAL_EXE) + "\" " + arguments;
        const BOOL started = CreateProcessA (nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                             nullptr, nullptr, &startup, &process);
        // Our copy of the write end must go, or the pipe would stay open after the child ends and
        // readLine would wait forever.
        CloseHandle (writeEnd);
        output = readEnd;
        if (! started)
        {
            // Zeroed handles tell kill and waitForExit that there is no child. The read end stays
            // for the destructor to close.
            process = {};
            return;
        }

        // The first line says where it plugged in, or why it could not.
        line = readLine();

        const std::string prefix = "plugged in: ";
        if (line.compare (0, prefix.size(), prefix) == 0)
            name = line.substr (prefix.size());
    }

    std::string VirtualProcess::readLine()
    {
        std::string text;
        char c;
        DWORD n = 0;
        // Reads byte by byte so that nothing after the line end is consumed; the next call carries
        // on from there. It blocks until the child prints or its output ends. A line over 1000
        // characters is returned in pieces.
        while (output != nullptr && text.size() < 1000 && ReadFile (output, &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r')
                text += c;
        return text;
    }

    VirtualProcess::~VirtualProcess()
    {
        kill();
        if (output != nullptr)
            CloseHandle (output);
    }

    void VirtualProcess::kill()
    {
        // The handles are zeroed below, so a second call, such as the destructor's after an
        // explicit kill, does nothing.
        if (process.hProcess == nullptr)
            return;
        TerminateProcess (process.hProcess, 9);
        // TerminateProcess only asks for the end. Waiting lets the child's pipes and other handles
        // close before the test goes on.
        WaitForSingleObject (process.hProcess, 5000);
        CloseHandle (process.hProcess);
        CloseHandle (process.hThread);
        process = {};
    }

    long VirtualProcess::waitForExit (int timeoutMs)
    {
        // Also -1 after kill, which has given up the handle. The handle stays open here, so the
        // call can be repeated.
        if (process.hProcess == nullptr || WaitForSingleObject (process.hProcess, (DWORD) timeoutMs) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess (process.hProcess, &code);
        return (long) code;
    }

    double nowMs()
    {
        LARGE_INTEGER frequency, now;
        QueryPerformanceFrequency (&frequency);
        QueryPerformanceCounter (&now);
        // With 10,000,000 ticks a second, 25,000 ticks are 2.5 ms.
        return 1000.0 * (double) now.QuadPart / (double) frequency.QuadPart;
    }
}
