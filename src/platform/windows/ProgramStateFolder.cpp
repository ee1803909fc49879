// Windows: the user's local application data folder, from the known-folder
// service. It is the user's own already, so new folders keep its inherited
// security.
#include "ProgramStateFolder.h"
#include "WideText.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace
{
bool isFolder (const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW (path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}

std::string programState::folderPath()
{
    PWSTR localAppData = nullptr;

    if (FAILED (SHGetKnownFolderPath (FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &localAppData)))
    {
        CoTaskMemFree (localAppData);
        return {};
    }

    std::wstring path (localAppData);
    CoTaskMemFree (localAppData);
    return utf8FromWide (path + L"\\KVL-330 Update Program");
}

bool programState::makePrivateFolder (const std::string& path)
{
    const auto wide = wideFromUtf8 (path);

    if (wide.empty())
        return false;

    // Each missing folder from the drive down; "C:" and "\\server\share" exist or fail alike.
    for (size_t at = wide.find_first_of (L"\\/", 3);; at = wide.find_first_of (L"\\/", at + 1))
    {
        const auto part = wide.substr (0, at);

        if (! part.empty() && ! isFolder (part))
            CreateDirectoryW (part.c_str(), nullptr);

        if (at == std::wstring::npos)
            break;
    }

    return isFolder (wide);
}
