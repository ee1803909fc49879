// The Windows DeviceChangeWatch (RealHidBackend.h): the listed identities are
// enumerated once a second while the library runs with an identity listed.
// A device-change notification would need a window of the library's own or
// cfgmgr32's notifications (Windows 8 on); a second's poll of hidapi's
// enumeration is cheap beside that and works the same on every version.
// With no identity listed the watch is never made.
#include "RealHidBackend.h"

#include <algorithm>
#include <windows.h>

namespace
{
    constexpr DWORD pollMs = 1000;

    class EnumerationPoll final : public DeviceChangeWatch
    {
    public:
        EnumerationPoll()  : wake (CreateEventW (nullptr, FALSE, FALSE, nullptr)) {}
        ~EnumerationPoll() override   { if (wake != nullptr) CloseHandle (wake); }

        bool valid() const noexcept   { return wake != nullptr; }

        bool wait (int timeoutMs) override
        {
            const DWORD ms = timeoutMs < 0 ? pollMs : (DWORD) std::min<int> (timeoutMs, (int) pollMs);
            WaitForSingleObject (wake, ms);
            return ! ended;
        }

        void interrupt() override
        {
            ended = true;
            SetEvent (wake);
        }

        void poke() override   { SetEvent (wake); }

    private:
        HANDLE wake;
        std::atomic<bool> ended { false };
    };
}

std::unique_ptr<DeviceChangeWatch> makeDeviceChangeWatch()
{
    auto watch = std::make_unique<EnumerationPoll>();
    if (! watch->valid())
        return nullptr;
    return watch;
}
