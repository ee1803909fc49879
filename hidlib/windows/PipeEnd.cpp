// One end of an overlapped message-mode pipe (PipeEnd.h).
#include "PipeEnd.h"

namespace kvlpipe
{
    // An invalid handle is stored as null, so isOpen() has one value to test. Both events are made
    // even without a pipe, ready for a later open().
    PipeEnd::PipeEnd (HANDLE p)
        : pipe (p == INVALID_HANDLE_VALUE ? nullptr : p), readEvent (makeEvent()), writeEvent (makeEvent())
    {
    }

    PipeEnd::~PipeEnd()
    {
        // The pipe closes before the events because cancel() may still wait on an operation that
        // signals readEvent.
        close();
        closeHandle (readEvent);
        closeHandle (writeEvent);
    }

    bool PipeEnd::open (HANDLE p)
    {
        close();
        pipe = p == INVALID_HANDLE_VALUE ? nullptr : p;
        return pipe != nullptr;
    }

    // The operation must be over before its OVERLAPPED goes away.
    void PipeEnd::cancel()
    {
        if (! pending)
            return;

        DWORD n = 0;
        // CancelIoEx only requests the cancel; the waiting call after it returns once the
        // operation has ended, cancelled or completed, so its result is ignored.
        CancelIoEx (pipe, &overlapped);
        GetOverlappedResult (pipe, &overlapped, &n, TRUE);
        pending = false;
    }

    void PipeEnd::close()
    {
        cancel();
        closeHandle (pipe);
    }

    // Only ERROR_IO_PENDING leaves an operation under way. When a client is already there, the
    // event is set by hand and pending stays false, so finishConnect() returns true at once.
    bool PipeEnd::startConnect()
    {
        overlapped = {};
        overlapped.hEvent = readEvent;
        // A manual-reset event keeps an earlier signal until it is reset.
        ResetEvent (readEvent);

        if (ConnectNamedPipe (pipe, &overlapped))
            SetEvent (readEvent);
        else if (GetLastError() == ERROR_IO_PENDING)
            pending = true;
        else if (GetLastError() == ERROR_PIPE_CONNECTED)
            SetEvent (readEvent);   // the client came between creating and connecting
        else
            return false;
        return true;
    }

    bool PipeEnd::finishConnect()
    {
        if (! pending)
            return true;

        DWORD n = 0;
        // Call this only after readSignal() fires: pending is cleared first, and the result is
        // read without waiting.
        pending = false;
        return GetOverlappedResult (pipe, &overlapped, &n, FALSE) != FALSE;
    }

    bool PipeEnd::startRead()
    {
        overlapped = {};
        overlapped.hEvent = readEvent;
        if (ReadFile (pipe, buffer, sizeof buffer, nullptr, &overlapped)
             || GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA)
        {
            // Set even when ReadFile completes at once, so finishRead() collects every result the
            // same way.
            pending = true;
            return true;
        }
        return false;
    }

    // A 300-byte message comes as a piece of 256 bytes, then, after another startRead(), as whole
    // with size 44. On pending the flag stays set, so the call can be repeated.
    PipeEnd::Read PipeEnd::finishRead (DWORD& size)
    {
        size = 0;
        if (GetOverlappedResult (pipe, &overlapped, &size, FALSE))
        {
            pending = false;
            return Read::whole;
        }

        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return Read::pending;

        pending = false;
        return error == ERROR_MORE_DATA ? Read::piece : Read::failed;
    }

    bool PipeEnd::write (const void* data, DWORD size, DWORD timeoutMs)
    {
        return writeMessage (pipe, writeEvent, data, size, timeoutMs);
    }
}
