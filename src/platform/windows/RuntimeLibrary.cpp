// Windows: LoadLibraryExW of the full path beside the program, then of the
// name with the search confined to System32. Neither looks in the current
// folder, where a downloaded file of the same name may lie.
#include "RuntimeLibrary.h"
#include "WideText.h"

#include <windows.h>

namespace
{
std::wstring programFolder()
{
    std::wstring path (32768, L'\0');
    const DWORD length = GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size());
    if (length == 0 || length >= path.size())
        return {};

    path.resize (length);
    const auto slash = path.find_last_of (L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr (0, slash);
}

std::wstring systemFolder()
{
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW (buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring (buffer, length) : std::wstring (L"System32");
}

/** A Windows 7 without KB2533623 knows no LOAD_LIBRARY_SEARCH_ flags; there
    a full path with the altered search does the same. */
HMODULE load (const std::wstring& path, DWORD searchFlags, const std::wstring& fullPath)
{
    HMODULE module = LoadLibraryExW (path.c_str(), nullptr, searchFlags);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExW (fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}
}

RuntimeLibrary openRuntimeLibrary (const std::string& fileName)
{
    RuntimeLibrary library;
    const auto name = wideFromUtf8 (fileName);

    if (const auto folder = programFolder(); ! folder.empty())
    {
        const auto besideProgram = folder + L'\\' + name;
        library.placesTried.push_back (utf8FromWide (besideProgram));
        // Its own imports from its folder and System32 only.
        library.handle = load (besideProgram, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
                               besideProgram);
    }

    if (library.handle == nullptr)
    {
        const auto inSystem = systemFolder() + L'\\' + name;
        library.placesTried.push_back (utf8FromWide (inSystem));
        library.handle = load (name, LOAD_LIBRARY_SEARCH_SYSTEM32, inSystem);
    }

    return library;
}

void* findRuntimeSymbol (const RuntimeLibrary& library, const char* name)
{
    return library.handle != nullptr
        ? reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library.handle), name))
        : nullptr;
}
