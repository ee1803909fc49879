// One end of an overlapped message-mode pipe, as the device library holds
// its connection to a device and the virtual device each of its hosts: the
// handle, one overlapped read (or, on the serving side, connect) at a time
// into a buffer larger than any report, and a bounded write. The operation
// under way is cancelled and waited for before the end closes.
#pragma once

#include "PrivatePipe.h"

#include <cstdint>

namespace kvlpipe
{
    class PipeEnd
    {
    public:
        /** Takes the handle (null for one to be set by open()). */
        explicit PipeEnd (HANDLE pipe = nullptr);
        ~PipeEnd();

        /** Takes a pipe handle; false when the handle is invalid. */
        bool open (HANDLE pipe);
        /** Cancels what is under way and closes the handle; the events stay. */
        void close();
        bool isOpen() const noexcept        { return pipe != nullptr; }
        /** The events were made and a pipe is open. */
        bool usable() const noexcept        { return readEvent != nullptr && writeEvent != nullptr && isOpen(); }

        HANDLE handle() const noexcept      { return pipe; }
        /** Signalled when the read or connect under way has finished. */
        HANDLE readSignal() const noexcept  { return readEvent; }

        /** Serving side: waits for a client; readSignal() fires when one came. */
        bool startConnect();
        /** True once the connect under way has succeeded (at once when none is under way). */
        bool finishConnect();

        /** Starts the next read; its end signals readSignal(). */
        bool startRead();

        enum class Read { pending, whole, piece, failed };
        /** How the read under way ended: a whole message of size bytes, a
            piece of a longer message than the buffer, or a broken pipe. */
        Read finishRead (DWORD& size);
        const std::uint8_t* data() const noexcept   { return buffer; }

        /** Writes one message; gives up (and cancels) after the time limit. */
        bool write (const void* data, DWORD size, DWORD timeoutMs);

    private:
        void cancel();

        HANDLE pipe = nullptr;
        HANDLE readEvent = nullptr;
        HANDLE writeEvent = nullptr;
        OVERLAPPED overlapped {};
        bool pending = false;     // an overlapped connect or read is under way
        std::uint8_t buffer[256];

        PipeEnd (const PipeEnd&) = delete;
        PipeEnd& operator= (const PipeEnd&) = delete;
    };
}
