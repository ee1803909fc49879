#include "FileAccess.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace
{
std::wstring widePath (const std::string& path)
{
    if (path.empty())
        return {};

    const int length = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), (int) path.size(), nullptr, 0);

    if (length <= 0)
        return {};

    std::wstring wide ((size_t) length, L'\0');
    MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), (int) path.size(), wide.data(), length);
    return wide;
}

std::string utf8Name (const wchar_t* name)
{
    const int length = WideCharToMultiByte (CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);

    if (length <= 1)
        return {};

    std::string text ((size_t) length - 1, '\0');
    WideCharToMultiByte (CP_UTF8, 0, name, -1, text.data(), length, nullptr, nullptr);
    return text;
}

struct HandleCloser
{
    void operator() (HANDLE h) const     { CloseHandle (h); }
};

struct FindCloser
{
    void operator() (HANDLE h) const     { FindClose (h); }
};
}

bool fileAccess::pathExists (const std::string& path)
{
    const auto wide = widePath (path);
    return ! wide.empty() && GetFileAttributesW (wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileAccess::isFolder (const std::string& path)
{
    const auto wide = widePath (path);

    if (wide.empty())
        return false;

    const auto attributes = GetFileAttributesW (wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t fileAccess::readRegularFile (const std::string& path, std::int64_t offset,
                                          std::uint8_t* buffer, std::int64_t capacity)
{
    const auto wide = widePath (path);

    if (wide.empty() || offset < 0 || capacity < 0)
        return -1;

    const HANDLE raw = CreateFileW (wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (raw == INVALID_HANDLE_VALUE)
        return -1;

    const std::unique_ptr<void, HandleCloser> file (raw);

    // A pipe or a console of an image's name opens without blocking, but a read could.
    if (GetFileType (raw) != FILE_TYPE_DISK)
        return -1;

    LARGE_INTEGER position;
    position.QuadPart = offset;

    if (! SetFilePointerEx (raw, position, nullptr, FILE_BEGIN))
        return -1;

    std::int64_t total = 0;

    while (total < capacity)
    {
        const auto chunk = (DWORD) std::min<std::int64_t> (capacity - total, 1 << 20);
        DWORD got = 0;

        if (! ReadFile (raw, buffer + total, chunk, &got, nullptr))
            return -1;

        if (got == 0)
            break;

        total += got;
    }

    return total;
}

std::vector<std::string> fileAccess::listFolder (const std::string& path)
{
    std::vector<std::string> names;
    auto pattern = widePath (path);

    if (pattern.empty())
        return names;

    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW entry;
    const HANDLE raw = FindFirstFileW (pattern.c_str(), &entry);

    if (raw == INVALID_HANDLE_VALUE)
        return names;

    const std::unique_ptr<void, FindCloser> search (raw);

    do
    {
        const auto name = utf8Name (entry.cFileName);

        if (! name.empty() && name != "." && name != "..")
            names.push_back (name);
    }
    while (FindNextFileW (raw, &entry));

    return names;
}
