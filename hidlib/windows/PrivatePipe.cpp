// Names, security and the one blocking write shared by the Windows device
// library and the virtual device.
#include "PrivatePipe.h"

#include <sddl.h>

namespace kvlpipe
{
    namespace
    {
        // Both fields are filled together or both stay empty: the binary form is for comparing
        // owners, the text for names and security strings.
        struct UserSid
        {
            std::vector<BYTE> sid;
            std::wstring text;
        };

        // The lookup runs once, on the first call, and its result is kept for the life of the
        // process, including an empty one after a failure. Callers therefore test for empty.
        const UserSid& currentUser()
        {
            static const UserSid user = []
            {
                UserSid u;
                HANDLE token = nullptr;
                if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
                    return u;

                DWORD size = 0;
                // Called without a buffer just to learn the size needed; size stays 0 if even that
                // fails.
                GetTokenInformation (token, TokenUser, nullptr, 0, &size);
                std::vector<BYTE> buffer (size);
                if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size))
                {
                    auto* tokenUser = reinterpret_cast<TOKEN_USER*> (buffer.data());
                    LPWSTR text = nullptr;
                    if (ConvertSidToStringSidW (tokenUser->User.Sid, &text))
                    {
                        const auto length = GetLengthSid (tokenUser->User.Sid);
                        const auto* bytes = static_cast<const BYTE*> (tokenUser->User.Sid);
                        // The SID lies inside the local buffer, so its bytes are copied out before
                        // the buffer goes away.
                        u.sid.assign (bytes, bytes + length);
                        u.text = text;
                        LocalFree (text);
                    }
                }
                CloseHandle (token);
                return u;
            }();
            return user;
        }

        // Letters, digits, '-' and '_' only, and short: the tag becomes part of object names.
        std::wstring scopeTag()
        {
            wchar_t value[64];
            const DWORD length = GetEnvironmentVariableW (L"KVL330HID_SCOPE", value, 64);
            // On success the length excludes the terminator, so 63 characters is the longest value
            // accepted. A longer one is ignored whole, not cut.
            if (length == 0 || length >= 64)
                return {};

            std::wstring tag;
            // Other characters are dropped, not replaced, and at most 40 are kept: "a b/c" gives
            // "-abc".
            for (DWORD i = 0; i < length && tag.size() < 40; ++i)
            {
                const wchar_t c = value[i];
                if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_')
                    tag += c;
            }
            return tag.empty() ? tag : L"-" + tag;
        }

        // An empty result means the user is unknown, and the three name functions pass it on
        // instead of building a name that lacks the SID.
        std::wstring baseName()
        {
            const auto& user = currentUser();
            return user.text.empty() ? std::wstring() : L"kvl330hid-" + user.text + scopeTag();
        }
    }

    std::wstring pipeName (int slot)
    {
        const auto base = baseName();
        // With the scope "t1", slot 3 gives a name that ends in "-t1-3" after the SID.
        return base.empty() ? base : L"\\\\.\\pipe\\" + base + L"-" + std::to_wstring (slot);
    }

    std::wstring slotMutexName (int slot)
    {
        const auto base = baseName();
        // The Local prefix puts the name in the session's own namespace, so it is seen only within
        // one logon session.
        return base.empty() ? base : L"Local\\" + base + L"-slot-" + std::to_wstring (slot);
    }

    std::wstring arrivalEventName (int hostSlot)
    {
        const auto base = baseName();
        return base.empty() ? base : L"Local\\" + base + L"-arrival-" + std::to_wstring (hostSlot);
    }

    // The claim lasts as long as the returned handle stays open: the name vanishes with its last
    // handle, which frees the slot. The caller owns that handle.
    HANDLE claimArrivalEvent (PrivateSecurity& security)
    {
        if (! security.valid())
            return nullptr;

        for (int slot = 1; slot <= hostSlotCount; ++slot)
        {
            const auto name = arrivalEventName (slot);
            if (name.empty())
                return nullptr;

            HANDLE event = CreateEventW (security.attributes(), FALSE, FALSE, name.c_str());
            // CreateEventW also succeeds on an existing name and tells the difference only through
            // the last error, which must be read before another call changes it.
            if (event != nullptr && GetLastError() != ERROR_ALREADY_EXISTS)
                return event;
            // Keeping this handle would hold the other host's name alive after that host had gone.
            if (event != nullptr)
                CloseHandle (event);
        }
        return nullptr;
    }

    void announceArrival()
    {
        // Each try is a round trip to wineserver under Wine, but only when a device plugs in.
        for (int slot = 1; slot <= hostSlotCount; ++slot)
        {
            const auto name = arrivalEventName (slot);
            if (name.empty())
                return;

            // Opens and never creates, so an unclaimed slot stays free. The loop goes on past gaps
            // because hosts can leave in any order.
            if (HANDLE event = OpenEventW (EVENT_MODIFY_STATE, FALSE, name.c_str()))
            {
                SetEvent (event);
                CloseHandle (event);
            }
        }
    }

    // On failure descriptor stays null, which makes valid() false and attributes() null.
    PrivateSecurity::PrivateSecurity()
    {
        const auto& user = currentUser();
        if (user.text.empty())
            return;

        // Owner: the user; protected DACL: the user alone, full access.
        const std::wstring sddl = L"O:" + user.text + L"D:P(A;;GA;;;" + user.text + L")";
        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        {
            descriptor = nullptr;
            return;
        }

        security.nLength = sizeof security;
        // The attributes point to the descriptor this object owns, so the object must outlive any
        // create call that is given them.
        security.lpSecurityDescriptor = descriptor;
        security.bInheritHandle = FALSE;
    }

    PrivateSecurity::~PrivateSecurity()
    {
        // The conversion function allocates the descriptor with the local allocator, hence
        // LocalFree.
        if (descriptor != nullptr)
            LocalFree (descriptor);
    }

    // Any failure along the way counts as not owned, so a caller refuses the object when in doubt.
    // The handle needs the right to read its security descriptor.
    bool ownedByCurrentUser (HANDLE object)
    {
        const auto& user = currentUser();
        if (user.sid.empty())
            return false;

        DWORD size = 0;
        GetKernelObjectSecurity (object, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
        if (size == 0)
            return false;

        std::vector<BYTE> buffer (size);
        // Will point into buffer, so it is not freed separately.
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        if (! GetKernelObjectSecurity (object, OWNER_SECURITY_INFORMATION, buffer.data(), size, &size)
             || ! GetSecurityDescriptorOwner (buffer.data(), &owner, &defaulted) || owner == nullptr)
            return false;

        return EqualSid (owner, const_cast<BYTE*> (user.sid.data())) != FALSE;
    }

    // The event must serve no other operation at the same time. As each path that started a write
    // waits for its end, data and the local OVERLAPPED need to live only until the return.
    bool writeMessage (HANDLE pipe, HANDLE event, const void* data, DWORD size, DWORD timeoutMs)
    {
        OVERLAPPED overlapped {};
        overlapped.hEvent = event;
        DWORD written = 0;

        if (! WriteFile (pipe, data, size, nullptr, &overlapped))
        {
            if (GetLastError() != ERROR_IO_PENDING)
                return false;

            // Reached only when the write could not finish at once; the time limit covers this
            // wait.
            if (WaitForSingleObject (event, timeoutMs) != WAIT_OBJECT_0)
            {
                // The operation must be over before its OVERLAPPED goes away.
                CancelIoEx (pipe, &overlapped);
                // A write that completes just as the limit runs out is still reported as failed.
                GetOverlappedResult (pipe, &overlapped, &written, TRUE);
                return false;
            }
        }

        // Also collects the byte count of a write that finished at once; a short count is a
        // failure.
        return GetOverlappedResult (pipe, &overlapped, &written, FALSE) && written == size;
    }

    HANDLE makeEvent()
    {
        // Manual-reset, so the signal survives the wait that sees it and later calls still find
        // the operation finished.
        return CreateEventW (nullptr, TRUE, FALSE, nullptr);
    }

    // Takes the handle by reference and leaves it null, so a second call does nothing.
    void closeHandle (HANDLE& handle)
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
        handle = nullptr;
    }
}
