// Windows: LockFileEx on a file in the program's folder of the user's local
// application data, which other users cannot enter. The locked byte lies far
// beyond the record, so that a refused process can still read who holds it;
// Windows drops the lock when the holder's handle closes or its process
// ends, killed or not. The handle is not inherited.
#include "WriterLock.h"
#include "WideText.h"
#include "ProgramStateFolder.h"

#include <windows.h>

#include <string>

struct WriterLock::Native
{
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace
{
const wchar_t* const fileName = L"writer.lock";

std::string errorText (DWORD error)
{
    return "Windows error " + std::to_string ((unsigned long) error);
}

// One byte at 4 GiB: past any record, and lockable although beyond the end.
OVERLAPPED lockedRange()
{
    OVERLAPPED range {};
    range.Offset = 0;
    range.OffsetHigh = 1;
    return range;
}

std::string readRecord (HANDLE file)
{
    char buffer[512];
    DWORD got = 0;
    OVERLAPPED start {};
    if (! ReadFile (file, buffer, sizeof (buffer), &got, &start))
        return {};
    return std::string (buffer, got);
}
}

WriterLock::WriterLock (const std::string& program, const std::string& command)
    : native (std::make_unique<Native>())
{
    const auto folder = programState::folderPath();
    if (folder.empty() || ! programState::makePrivateFolder (folder))
    {
        why = folder.empty() ? "no folder of this user's can hold the writer lock"
                             : "cannot make the folder " + folder;
        return;
    }

    const auto path = wideFromUtf8 (folder) + L"\\" + fileName;
    HANDLE file = CreateFileW (path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        why = "cannot open " + folder + "\\writer.lock: " + errorText (GetLastError());
        return;
    }

    if (GetFileType (file) != FILE_TYPE_DISK)
    {
        CloseHandle (file);
        why = folder + "\\writer.lock is not a file";
        return;
    }

    auto range = lockedRange();
    if (! LockFileEx (file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
    {
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
        {
            CloseHandle (file);
            why = "cannot lock " + folder + "\\writer.lock: " + errorText (error);
            return;
        }

        takenByAnother = true;

        // The holder writes its record just after it took the lock.
        auto record = readRecord (file);
        for (int attempt = 0; record.empty() && attempt < 20; ++attempt)
        {
            Sleep (25);
            record = readRecord (file);
        }

        otherHolder = parseRecord (record);
        CloseHandle (file);
        return;
    }

    native->file = file;
    held = true;

    // Only the message of whoever is refused depends on it.
    const auto record = formatRecord ({ program, command, (long) GetCurrentProcessId() });
    DWORD written = 0;
    OVERLAPPED start {};
    if (SetFilePointer (file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile (file))
        WriteFile (file, record.data(), (DWORD) record.size(), &written, &start);
}

WriterLock::~WriterLock()
{
    if (native->file == INVALID_HANDLE_VALUE)
        return;

    // Emptied first, so that nobody reads a record of a holder gone.
    if (SetFilePointer (native->file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        SetEndOfFile (native->file);

    auto range = lockedRange();
    UnlockFileEx (native->file, 0, 1, 0, &range);
    CloseHandle (native->file);
}
