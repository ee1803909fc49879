// Which window JUCE takes for the active one, in the Windows build's copy of
// JUCE: it no longer polls for it, so every change must come from what
// Windows reports, another program taking the foreground first of all.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

#include <functional>

namespace
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return done();
}

struct PlainWindow : juce::DocumentWindow
{
    PlainWindow() : juce::DocumentWindow ("active window test", juce::Colours::darkgrey, 0)
    {
        setUsingNativeTitleBar (true);
        setSize (240, 120);
        setVisible (true);
        toFront (true);
    }
};

bool isOurs (HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId (window, &process);
    return window != nullptr && process == GetCurrentProcessId();
}

/** Wine's notepad, whose window takes the foreground; ended when it goes. */
struct OtherProgram
{
    OtherProgram()
    {
        STARTUPINFOW startup { sizeof (startup) };
        wchar_t commandLine[] = L"notepad.exe";
        started = CreateProcessW (nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != FALSE;
    }

    ~OtherProgram()
    {
        if (! started)
            return;
        TerminateProcess (process.hProcess, 0);
        WaitForSingleObject (process.hProcess, 10000);
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }

    PROCESS_INFORMATION process {};
    bool started = false;
};
}

TEST (ActiveWindow, FollowsAnotherProgramTakingTheForegroundAndGivingItBack)
{
    PlainWindow window;
    ASSERT_TRUE (pumpUntil ([&] { return window.isActiveWindow(); }, 5000)) << "the window never became active";

    // Long enough for JUCE's looks after the change to have backed off and stopped.
    pumpUntil ([] { return false; }, 3000);

    {
        OtherProgram notepad;
        ASSERT_TRUE (notepad.started) << "notepad.exe did not start: " << GetLastError();
        ASSERT_TRUE (pumpUntil ([] { return GetForegroundWindow() != nullptr && ! isOurs (GetForegroundWindow()); }, 60000))
            << "notepad never took the foreground";
        EXPECT_TRUE (pumpUntil ([&] { return ! window.isActiveWindow(); }, 5000))
            << "another program has the foreground, yet the window still counts as active";

        pumpUntil ([] { return false; }, 3000);
        auto* handle = static_cast<HWND> (window.getPeer()->getNativeHandle());
        SetForegroundWindow (handle);
        EXPECT_TRUE (pumpUntil ([&] { return window.isActiveWindow(); }, 5000))
            << "the window has the foreground again, yet does not count as active";
    }
}
