// Windows: the mark is its file held open unshared and deleted on close, so
// it vanishes when the process ends in any way; while it is held, every
// other open of it fails.
#include "HeldMark.h"
#include "WideText.h"

#include <windows.h>

namespace
{
/** -1: no such mark; 0: nobody holds it; 1: held. */
int probe (const std::wstring& path)
{
    if (path.empty() || GetFileAttributesW (path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return -1;

    HANDLE file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        // A held mark refuses to share; one its holder just closed is pending deletion.
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? 1 : -1;
    }

    CloseHandle (file);
    return 0;
}
}

struct HeldMark::Lock
{
    HANDLE handle = INVALID_HANDLE_VALUE;
};

HeldMark::HeldMark (const std::string& markPath) : path (markPath)
{
    const auto wide = wideFromUtf8 (path);

    if (wide.empty())
        return;

    HANDLE file = CreateFileW (wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return;

    lock = std::make_unique<Lock>();
    lock->handle = file;
}

HeldMark::~HeldMark()
{
    if (lock != nullptr)
        CloseHandle (lock->handle);   // the file goes with it
}

bool HeldMark::isHeld() const noexcept
{
    return lock != nullptr;
}

bool HeldMark::isHeldByAnyone (const std::string& path)
{
    return probe (wideFromUtf8 (path)) == 1;
}

bool HeldMark::removeAbandoned (const std::string& path)
{
    const auto wide = wideFromUtf8 (path);

    switch (probe (wide))
    {
        case 1:  return false;
        case 0:  DeleteFileW (wide.c_str()); return true;
        default: return true;
    }
}
