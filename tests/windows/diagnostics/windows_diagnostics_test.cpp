// The diagnostics on Windows: the loaded device library and system DLLs as
// the loader and the version API describe them, the log folder in the
// user's local application data, and paths compared without case.
#include <gtest/gtest.h>

#include "diagnostics/LogFolder.h"
#include "diagnostics/PathPrivacy.h"
#include "kvl330hid.h"
#include "platform/LoadedLibrary.h"

#include <windows.h>

#include <vector>

namespace
{
// Holds the diagnostics code to answers taken straight from Windows. The two helpers ask the
// loader for a module's path and the version API for a file's version, and the first test compares
// both with the description given for a function inside that same module. The second test prepares
// the real log folder of the current user, and leaves it in place, before trying places where no
// folder can be made. The last one feeds made-up paths to the privacy rules, with the case changed
// between the folders given and the paths asked about.
std::string modulePath (HMODULE module)
{
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW (module, buffer, 4096);
    return juce::String (buffer, (size_t) length).toStdString();
}

/** The file version from the version API (version.dll), "-" without a resource. */
std::string versionApiFileVersion (const std::string& path)
{
    const auto wide = juce::String::fromUTF8 (path.c_str());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW (wide.toWideCharPointer(), &ignored);

    if (size == 0)
        return "-";

    std::vector<unsigned char> data (size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;

    // The fixed block is a pointer into data, not a copy, so data has to stay alive until the
    // numbers are read. "?" keeps a resource that cannot be read apart from a missing one.
    if (! GetFileVersionInfoW (wide.toWideCharPointer(), 0, size, data.data())
        || ! VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &length) || fixed == nullptr)
        return "?";

    return std::to_string (HIWORD (fixed->dwFileVersionMS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionMS)) + "."
         + std::to_string (HIWORD (fixed->dwFileVersionLS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionLS));
}

// Exists for its address, which lies in the test program itself.
int thisProgramsFunction() { return 1; }

struct LibraryCase
{
    const char* what;
    const void* function;
    HMODULE module;
};

TEST (WindowsDiagnostics, DescribesEachLoadedModuleAsTheLoaderAndTheVersionApiDo)
{
    const LibraryCase cases[] = {
        { "kvl330hid.dll", reinterpret_cast<const void*> (&HID_Write), GetModuleHandleW (L"kvl330hid.dll") },
        { "kernel32.dll", reinterpret_cast<const void*> (&GetTickCount), GetModuleHandleW (L"kernel32.dll") },
        { "the test program", reinterpret_cast<const void*> (&thisProgramsFunction), GetModuleHandleW (nullptr) },
    };

    for (const auto& c : cases)
    {
        // Must stop here on null: GetModuleFileNameW takes a null module for the program itself,
        // so the path would be compared with the wrong file.
        ASSERT_NE (c.module, nullptr) << c.what;
        const auto library = describeLoadedLibrary (c.function);
        EXPECT_EQ (library.path, modulePath (c.module)) << c.what;
        EXPECT_EQ (library.version, versionApiFileVersion (library.path)) << c.what;
        EXPECT_EQ (library.bits, (int) sizeof (void*) * 8) << c.what;
    }

    // Windows' own DLLs carry a version; ours and the test program do not.
    EXPECT_NE (describeLoadedLibrary (reinterpret_cast<const void*> (&GetTickCount)).version, "-");
    EXPECT_EQ (describeLibraryOf (&HID_Write).version, "-");

    // An address on the stack belongs to no module, so there is nothing to describe.
    int onTheStack = 0;
    EXPECT_FALSE (describeLoadedLibrary (&onTheStack).isKnown());
}

TEST (WindowsDiagnostics, TheLogFolderIsInTheUsersLocalApplicationData)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("KVL-330 Update Program");
    EXPECT_EQ (LogFolder::standardLocation(), expected);

    const LogFolder folder;
    ASSERT_TRUE (folder.prepare());
    EXPECT_TRUE (expected.isDirectory());

    // A file where the folder would be cannot be made into one.
    const auto blocked = juce::File::createTempFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file"));
    EXPECT_FALSE (LogFolder (blocked).prepare());
    // One level further down, the parent itself is a file.
    EXPECT_FALSE (LogFolder (blocked.getChildFile ("deeper")).prepare());
    blocked.deleteFile();
}

TEST (WindowsDiagnostics, PathsAreComparedWithoutCase)
{
    const juce::File home ("C:\\Users\\Owner");
    const PathPrivacy privacy ({ juce::File ("c:\\users\\owner\\downloads\\KVL") }, home, "Owner");

    // Only the home part is replaced; the rest keeps the spelling of the path asked about, not
    // that of the folder given above.
    EXPECT_EQ (privacy.describe (juce::File ("C:\\Users\\Owner\\Downloads\\kvl\\KVL330v105.bin")),
               "%USERPROFILE%\\Downloads\\kvl\\KVL330v105.bin");
    // Under the home folder but outside the folder given, so just the file name is left.
    EXPECT_EQ (privacy.describe (juce::File ("C:\\Users\\Owner\\Documents\\taxes.pdf")), "taxes.pdf");
    EXPECT_EQ (privacy.scrub ("D:\\backup\\OWNER\\x.bin in c:\\users\\owner"), "D:\\backup\\<user>\\x.bin in %USERPROFILE%");
}
}
