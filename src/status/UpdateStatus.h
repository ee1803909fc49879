// The status word: one integer that carries the whole state of an update,
// either the step reached (0 to 7) or a final error ID (0xE01 to 0xE41).
#pragma once

#include <atomic>

enum UpdateStatus : int
{
    statusIdle          = 0,
    statusReady         = 1,
    statusBegin         = 2,
    statusBlockStart    = 3,
    statusBlockData     = 4,
    statusBlockChecksum = 5,
    statusBlockStatus   = 6,
    statusDone          = 7,

    errNoUpdateFile = 0xE01,
    errFileRead     = 0xE02,
    errFileSize     = 0xE03,
    errFileContent  = 0xE04,
    errFileCrc      = 0xE05,
    errDeviceInfo   = 0xE11,
    errNotConnected = 0xE21,
    errDevice1      = 0xE31,
    errFileOpen     = 0xE32,
    errDevice2      = 0xE33,
    errDevice3      = 0xE34,
    errDevice4      = 0xE35,
    errNoReply      = 0xE36,
    errCancelled    = 0xE37,
    errProtocol     = 0xE41
};

constexpr bool isFileError (int status)     { return status >= errNoUpdateFile && status <= errFileCrc; }
constexpr bool isError (int status)         { return status >= errNoUpdateFile && status <= errProtocol; }
constexpr bool isTransferStep (int status)  { return status >= statusBlockStart && status <= statusBlockStatus; }
constexpr bool isUpdateUnderWay (int status){ return status >= statusReady && status <= statusBlockStatus; }
/** Blocks are being written (from Start to the last block's status): a close must not cut in. */
constexpr bool isWritingDevice (int status) { return status >= statusBegin && status <= statusBlockStatus; }

/** The atomic status word shared by the message thread and the worker.
    Every ordinary write goes through setStatus, which never replaces a cancel:
    a step that completes after the device was pulled must not hide that. */
class StatusWord
{
public:
    int get() const noexcept                { return value.load(); }
    operator int() const noexcept           { return value.load(); }

    /** Writes newValue unless the word already holds errCancelled. */
    bool setStatus (int newValue) noexcept
    {
        int current = value.load();
        while (current != errCancelled)
            if (value.compare_exchange_weak (current, newValue))
                return true;
        return false;
    }

    /** The direct write of Start (1 to 2), and a test's way to put the word in a state. */
    void setDirect (int newValue) noexcept  { value.store (newValue); }

    /** The removal handler's cancel: only while an update is under way (1 to 6),
        decided in the same step as the write, so that a worker finishing at that
        moment keeps its 7 or its error. True if the word now holds the cancel. */
    bool cancelIfUnderWay() noexcept
    {
        int current = value.load();
        while (isUpdateUnderWay (current))
            if (value.compare_exchange_weak (current, errCancelled))
                return true;
        return false;
    }

private:
    std::atomic<int> value { statusIdle };
};
