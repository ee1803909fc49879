// The Windows services behind the platform interfaces, on the real system
// calls: file access, the installed locales, and the hidden notification
// window with its messages delivered by the thread's message loop.
#include <gtest/gtest.h>

#include "device/HidUtil.h"
#include "platform/FileAccess.h"
#include "platform/LocaleServices.h"
#include "update/PackageFiles.h"
#include "status/UpdateStatus.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <string>
#include <windows.h>

namespace
{
struct TempFolder
{
    TempFolder()    { folder.createDirectory(); }
    ~TempFolder()   { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("kvl-platform");
};

std::string utf8 (const juce::File& f)   { return f.getFullPathName().toStdString(); }

struct RecordingHandler : HidHandler
{
    void handleDeviceRemoved() override        { ++removed; }
    void handleDeviceArrived() override        { ++arrived; }
    void handleInputReport (int) override      { ++inputs; }
    int removed = 0, arrived = 0, inputs = 0;
};

void pumpMessages (int milliseconds)
{
    const auto end = GetTickCount64() + (ULONGLONG) milliseconds;
    MSG message;

    while (GetTickCount64() < end)
    {
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }
        Sleep (5);
    }
}
}

TEST (WindowsFileAccess, ReadsRegularFilesWithinTheirBoundOnly)
{
    TempFolder temp;
    // A folder name outside the ANSI code page: paths go to Windows as UTF-16.
    const auto folder = temp.folder.getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xe6\x9b\xb4\xe6\x96\xb0"));
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("KVL330v105.bin");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    std::uint8_t buffer[16] {};
    EXPECT_TRUE (fileAccess::pathExists (utf8 (file)));
    EXPECT_EQ (fileAccess::readRegularFile (utf8 (file), 0, buffer, 4), 4);
    EXPECT_EQ (std::string ((const char*) buffer, 4), "0123");
    EXPECT_EQ (fileAccess::readRegularFile (utf8 (file), 6, buffer, 16), 4);
    EXPECT_EQ (std::string ((const char*) buffer, 4), "6789");

    const auto missing = temp.folder.getChildFile ("missing.bin");
    EXPECT_FALSE (fileAccess::pathExists (utf8 (missing)));
    EXPECT_EQ (fileAccess::readRegularFile (utf8 (missing), 0, buffer, 4), -1);
    EXPECT_EQ (fileAccess::readRegularFile (utf8 (folder), 0, buffer, 4), -1);

    // The package scan finds a main image by its name, whatever else the path holds.
    EXPECT_EQ (package::listMainCandidates (folder), juce::StringArray (file.getFileName()));
}

TEST (WindowsFileAccess, APipeOfAnImagesNameIsNeverReadAndNeverBlocks)
{
    const char* pipeName = "\\\\.\\pipe\\kvl330-platform-test-image";
    const HANDLE pipe = CreateNamedPipeA (pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                          1, 4096, 4096, 0, nullptr);
    ASSERT_NE (pipe, INVALID_HANDLE_VALUE);

    std::uint8_t buffer[16] {};
    // Nobody ever writes into the pipe: a read would wait for ever.
    EXPECT_EQ (fileAccess::readRegularFile (pipeName, 0, buffer, sizeof (buffer)), -1);
    const auto result = package::validateImageFile (juce::File (pipeName), 0x2E000);
    EXPECT_TRUE (result == errFileRead || result == errNoUpdateFile) << std::hex << result;
    CloseHandle (pipe);
}

TEST (WindowsLocales, TheInstalledLocalesIncludeTheTwelveLanguages)
{
    localeServices::clearOverrideForTesting();
    // The system may write the hexadecimal digits in either case.
    static std::vector<std::string> ids;
    ids.clear();
    ASSERT_TRUE (winEnumSystemLocales ([] (const char* id) { ids.push_back (juce::String (id).toUpperCase().toStdString()); return true; },
                                       lcidInstalled));

    for (auto id : { "00000409", "0000040C", "00000407", "00000C0A", "00000410", "00000413",
                     "00000419", "00000816", "00000804", "00000404", "00000412", "00000411" })
        EXPECT_NE (std::find (ids.begin(), ids.end(), id), ids.end()) << id;

    EXPECT_NE (winGetUserDefaultLangId(), 0);

    localeServices::overrideForTesting ({ "00000411" }, 0x0411);
    ids.clear();
    winEnumSystemLocales ([] (const char* id) { ids.push_back (id); return true; }, lcidInstalled);
    EXPECT_EQ (ids, std::vector<std::string> { "00000411" });
    EXPECT_EQ (winGetUserDefaultLangId(), 0x0411);
    localeServices::clearOverrideForTesting();
}

namespace
{
// A named function: a lambda has no CALLBACK (stdcall) convention on 32-bit.
BOOL CALLBACK findHidWindow (HWND w, LPARAM found)
{
    char name[64] {}, title[64] {};
    GetClassNameA (w, name, sizeof (name));
    GetWindowTextA (w, title, sizeof (title));
    if (std::string (name) == "HID_WINDOW_CALLBACK" && std::string (title) == "HID_WINDOW_CALLBACK")
        *reinterpret_cast<HWND*> (found) = w;
    return TRUE;
}
}

TEST (WindowsHidWindow, IsTheHiddenDisabledWindowThatTheLibraryPostsTo)
{
    RecordingHandler handler;
    HidUtil util;
    ASSERT_TRUE (util.initialiseHid (&handler));

    // This thread's window of that class and title (other programs may have theirs).
    HWND window = nullptr;
    EnumThreadWindows (GetCurrentThreadId(), findHidWindow, reinterpret_cast<LPARAM> (&window));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ ((DWORD) GetWindowLongA (window, GWL_STYLE) & 0x08CF0000u, 0x08CF0000u);
    EXPECT_FALSE (IsWindowVisible (window));

    WNDCLASSA windowClass {};
    ASSERT_TRUE (GetClassInfoA (GetModuleHandleA (nullptr), "HID_WINDOW_CALLBACK", &windowClass));
    EXPECT_EQ (windowClass.hbrBackground, (HBRUSH) GetStockObject (BLACK_BRUSH));

    // Messages for no open device are passed by; the default procedure still answers.
    PostMessageA (window, 0x401, 5, 0);
    PostMessageA (window, 0x403, 5, 0);
    pumpMessages (200);
    EXPECT_EQ (handler.removed, 0);
    EXPECT_EQ (handler.inputs, 0);

    util.shutdownHid();
    EXPECT_FALSE (IsWindow (window));
    EXPECT_FALSE (GetClassInfoA (GetModuleHandleA (nullptr), "HID_WINDOW_CALLBACK", &windowClass));
}
