// Windows: a lock on a file beside it (NAME.lock, never replaced) serialises
// the writers of all processes; a lock on the file itself would block its
// readers, and Windows renames nothing over a file that is open, so a
// rewrite closes its handle first. A rewrite that still cannot rename (a
// reader has the file open just then) appends instead: the line is kept, and
// the file is trimmed at a later end.
#include "SharedLineFile.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>
#include <memory>

namespace
{
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// All zero means offset 0, so with a length of 1 the lock covers byte 0; locking and unlocking
// must name the same range.
OVERLAPPED lockRange()
{
    return OVERLAPPED {};
}

// Reads at an explicit offset, split into two 32-bit halves: 4 GiB + 5 becomes OffsetHigh 1,
// Offset 5. Reaching the end of the file counts as success with got at 0.
bool readAt (HANDLE file, std::uint64_t offset, char* into, DWORD length, DWORD& got)
{
    OVERLAPPED at {};
    at.Offset = (DWORD) offset;
    at.OffsetHigh = (DWORD) (offset >> 32);
    got = 0;
    return ReadFile (file, into, length, &got, &at) != 0 || GetLastError() == ERROR_HANDLE_EOF;
}

// Reads in pieces of at most 1 MiB, so 2.5 MiB takes at least three reads. A file that ends before
// size yields a shorter string and still true.
bool readAll (HANDLE file, std::uint64_t size, std::string& bytes)
{
    bytes.assign ((size_t) size, '\0');
    std::uint64_t done = 0;

    while (done < size)
    {
        DWORD got = 0;
        const auto want = (DWORD) std::min<std::uint64_t> (size - done, 1u << 20);

        if (! readAt (file, done, bytes.data() + done, want, got))
            return false;

        // Without this, a file that shrank after it was measured would loop forever.
        if (got == 0)
            break;

        done += got;
    }

    bytes.resize ((size_t) done);
    return true;
}

// Passes no offset, so the handle decides where the bytes land. On false, some may already be
// written.
bool writeAll (HANDLE file, const std::string& bytes)
{
    size_t done = 0;

    while (done < bytes.size())
    {
        DWORD written = 0;

        if (! WriteFile (file, bytes.data() + done, (DWORD) (bytes.size() - done), &written, nullptr) || written == 0)
            return false;

        done += written;
    }

    return true;
}

// Holds the lock from construction to destruction, while the data handle may be closed and
// reopened in between. If any step of opening fails, isOpen() is false.
class LockedFile
{
public:
    explicit LockedFile (const std::string& path) : wide (wideFromUtf8 (path))
    {
        if (wide.empty())
            return;

        lock = CreateFileW ((wide + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);

        if (lock == INVALID_HANDLE_VALUE)
            return;

        auto range = lockRange();

        // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the current holder lets go.
        if (! LockFileEx (lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range))
        {
            CloseHandle (lock);
            lock = INVALID_HANDLE_VALUE;
            return;
        }

        openData();
    }

    ~LockedFile()
    {
        closeData();

        if (lock != INVALID_HANDLE_VALUE)
        {
            auto held = lockRange();
            UnlockFileEx (lock, 0, 1, 0, &held);
            CloseHandle (lock);
        }
    }

    LockedFile (const LockedFile&) = delete;
    LockedFile& operator= (const LockedFile&) = delete;

    bool openData()
    {
        closeData();
        // FILE_APPEND_DATA without FILE_WRITE_DATA sends each write to the end of the file,
        // wherever reads have left the position.
        handle = CreateFileW (wide.c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, shareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER length {};

        if (handle != INVALID_HANDLE_VALUE && ! GetFileSizeEx (handle, &length))
            closeData();

        size = (std::uint64_t) length.QuadPart;
        return isOpen();
    }

    void closeData()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
        handle = INVALID_HANDLE_VALUE;
    }

    bool isOpen() const noexcept            { return handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept             { return handle; }
    std::uint64_t getSize() const noexcept  { return size; }
    const std::wstring& path() const        { return wide; }

private:
    std::wstring wide;
    HANDLE lock = INVALID_HANDLE_VALUE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint64_t size = 0;
};

// Sends separator and lines as one buffer: a file ending in "ab" given "cd\n" then ends in
// "ab\ncd\n". If the last byte cannot be read, no separator is added.
bool appendLocked (const LockedFile& file, const std::string& lines, bool durable)
{
    std::string bytes;

    // A last line cut short keeps its own line, and the new ones theirs.
    if (file.getSize() > 0)
    {
        char last = '\n';
        DWORD got = 0;
        if (readAt (file.get(), file.getSize() - 1, &last, 1, got) && got == 1 && last != '\n')
            bytes = "\n";
    }

    bytes += lines;
    return writeAll (file.get(), bytes) && (! durable || FlushFileBuffers (file.get()));
}

// The old content stays in place until the rename succeeds; after a failed write or rename the
// temporary file is deleted.
bool replaceWith (const std::wstring& path, const std::string& content)
{
    // Only the holder of the lock rewrites, so one temporary name will do.
    const auto temporary = path + L".new";
    HANDLE out = CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (out == INVALID_HANDLE_VALUE)
        return false;

    const bool written = writeAll (out, content) && FlushFileBuffers (out);
    CloseHandle (out);

    // Up to five tries with 10 ms after each, about 50 ms in all; a failed write skips them.
    for (int attempt = 0; written && attempt < 5; ++attempt)
    {
        if (MoveFileExW (temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        Sleep (10);   // a reader's handle, open for a moment
    }

    DeleteFileW (temporary.c_str());
    return false;
}
}

bool sharedLineFile::append (const std::string& path, const std::string& lines, bool durable)
{
    const LockedFile file (path);
    return file.isOpen() && appendLocked (file, lines, durable);
}

// The replacement sees the content without the new lines. Once its result is in place, lines is
// not appended, so that result has to contain them already; with no result, or a failed rename,
// they are appended.
bool sharedLineFile::appendOrReplace (const std::string& path, const std::string& lines,
                                      const Replacement& replacement, bool durable)
{
    LockedFile file (path);
    std::string content;

    if (! file.isOpen() || ! readAll (file.get(), file.getSize(), content))
        return false;

    if (const auto replaced = replacement (content))
    {
        // Only the data handle closes; the lock stays held, so no other writer gets in before the
        // fallback append.
        file.closeData();

        if (replaceWith (file.path(), *replaced))
            return true;

        if (! file.openData())
            return false;
    }

    return appendLocked (file, lines, durable);
}

// Takes no lock, so a read during an append may end in a partial line. Missing, unreadable and
// empty files all give an empty string.
std::string sharedLineFile::read (const std::string& path)
{
    const auto wide = wideFromUtf8 (path);

    if (wide.empty())
        return {};

    HANDLE file = CreateFileW (wide.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return {};

    std::string bytes;
    LARGE_INTEGER size {};

    if (GetFileType (file) != FILE_TYPE_DISK || ! GetFileSizeEx (file, &size) || ! readAll (file, (std::uint64_t) size.QuadPart, bytes))
        bytes.clear();

    CloseHandle (file);
    return bytes;
}
