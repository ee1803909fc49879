// The console program's exit codes, one per family of error IDs, so that a
// script can tell a missing file from a missing device without parsing text.
#pragma once

#include "status/UpdateStatus.h"

namespace exitCode
{
constexpr int done          = 0;     // updated, or nothing asked of it
constexpr int failure       = 1;     // the program itself could not run
constexpr int usage         = 2;     // a wrong command line
constexpr int fileError     = 3;     // 0x0E01-0x0E05, 0x0E32: the update files
constexpr int notConnected  = 4;     // 0x0E21: no KVL-330 found
constexpr int deviceError   = 5;     // 0x0E11, 0x0E31, 0x0E33-0x0E35: what the device reported
constexpr int transferError = 6;     // 0x0E36, 0x0E37, 0x0E41: the exchange with the device
constexpr int noLibrary     = 7;     // the device library was not found: no device can be reached
constexpr int otherUpdater  = 8;     // another updater writes the KVL-330s: nothing was written
constexpr int interrupted   = 130;   // Ctrl+C, as shells report SIGINT

constexpr int forStatus (int status)
{
    if (! isError (status))
        return done;
    if (isFileError (status) || status == errFileOpen)
        return fileError;
    if (status == errNotConnected)
        return notConnected;
    if (status == errNoReply || status == errCancelled || status == errProtocol)
        return transferError;
    return deviceError;
}
}
