// Windows: SetDefaultDllDirectories (LOAD_LIBRARY_SEARCH_SYSTEM32) confines
// every later LoadLibrary by name, delay-loads included, to System32. A
// Windows 7 without KB2533623 lacks that function, so it is looked up at run
// time; there the current folder leaves the search (SetDllDirectoryW (L""))
// and the DLLs the programs delay-load (KVL_DELAY_LOADED_DLLS, from
// cmake/WindowsDelayLoad.cmake), and those JUCE loads by name, are loaded at
// once from their full System32 paths: a later load by name then finds the
// module loaded instead of searching the program's folder.
#include "DllSearch.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace
{
void loadFromSystemFolder (const std::wstring& folder, const std::string& name)
{
    std::wstring path = folder + L'\\';
    for (const char c : name)
        path += (wchar_t) (unsigned char) c;
    LoadLibraryExW (path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void confineWithoutDefaultDirectories()
{
    SetDllDirectoryW (L"");

    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW (buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const std::wstring folder (buffer, length);

    // What JUCE loads by name at run time that is no KnownDLL there (a name
    // Windows 7 does not have, SHCore.dll, cannot be held this way).
    std::string names = KVL_DELAY_LOADED_DLLS " uxtheme.dll dwmapi.dll UIAutomationCore.dll";

    for (size_t start = 0; start < names.size();)
    {
        const auto end = std::min (names.find (' ', start), names.size());
        if (end > start)
            loadFromSystemFolder (folder, names.substr (start, end - start));
        start = end + 1;
    }
}

bool confined = false;

// Before every other static constructor of the program, JUCE's included.
__attribute__ ((constructor (101))) void confineBeforeStaticConstructors()
{
    confineDllSearchToSystem32();
}
}

void confineDllSearchToSystem32()
{
    if (confined)
        return;
    confined = true;

    using SetDefaultDllDirectoriesFunction = BOOL (WINAPI*) (DWORD);
    const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "SetDefaultDllDirectories")));

    if (setDefaultDllDirectories == nullptr || ! setDefaultDllDirectories (LOAD_LIBRARY_SEARCH_SYSTEM32))
        confineWithoutDefaultDirectories();
}
