// What the Windows device library and a virtual device agree on. A device is
// a message-mode named pipe under one of a fixed set of slot names; each slot
// is claimed with a named mutex. Each host (a process running the library)
// claims an arrival event of its own, and a new device sets every host's:
// Windows cannot list pipes under Wine and cannot wait for a pipe name that
// does not exist yet, so a host sweeps the slot names when its event fires,
// and one shared event would wake only one host. Every name includes the
// user's SID, every object gets a DACL that lets only the current user in,
// pipes reject remote clients, and the library refuses a pipe whose owner is
// not the current user (another user could otherwise create our pipe name
// first). Wine accepts the DACLs and the remote-client flag but enforces
// neither; the owner check does work there.
// On a pipe a device first sends the hello packet (HidTransport.h), then one
// report-sized message per report. PipeEnd.h is one end of such a pipe.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kvlpipe
{
    constexpr int slotCount = 16;
    /** Hosts that can hear arrivals by their own event; a host beyond these sweeps instead. */
    constexpr int hostSlotCount = 32;
    constexpr DWORD pipeBufferSize = 4096;

    /** The names of this user's device objects; empty strings when the user's SID is unknown.
        KVL330HID_SCOPE, when set, adds a tag to every name, so that test runs
        of one user do not see each other's devices. */
    std::wstring pipeName (int slot);
    std::wstring slotMutexName (int slot);
    std::wstring arrivalEventName (int hostSlot);

    /** Security attributes that let only the current user reach an object (and make it the owner). */
    class PrivateSecurity
    {
    public:
        PrivateSecurity();
        ~PrivateSecurity();
        bool valid() const noexcept                { return descriptor != nullptr; }
        SECURITY_ATTRIBUTES* attributes() noexcept { return valid() ? &security : nullptr; }

    private:
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SECURITY_ATTRIBUTES security {};

        PrivateSecurity (const PrivateSecurity&) = delete;
        PrivateSecurity& operator= (const PrivateSecurity&) = delete;
    };

    /** True when the object behind the handle is owned by the current user: a
        pipe that another user created first under our name is refused. */
    bool ownedByCurrentUser (HANDLE object);

    /** Claims a host slot: an auto-reset arrival event of this host's own,
        made just now (a name that already exists belongs to another host).
        Null when every host slot is taken or the user is unknown. */
    HANDLE claimArrivalEvent (PrivateSecurity& security);

    /** Sets the arrival event of every host: a device calls it once its pipe
        is ready, so that a host that claims its event later finds the pipe
        by its first sweep instead. */
    void announceArrival();

    /** Writes one message on an overlapped handle; gives up (and cancels) after the time limit. */
    bool writeMessage (HANDLE pipe, HANDLE event, const void* data, DWORD size, DWORD timeoutMs);

    /** A manual-reset event for one overlapped operation, or null. */
    HANDLE makeEvent();
    void closeHandle (HANDLE& handle);
}
