// What HID_Start runs: the virtual devices and, beside them, the real HID
// devices an administrator listed. Both fill one table, so their devices
// share one numbering. Either alone is enough to start; with no identity
// listed the library is what it was with virtual devices alone.
#include "DeviceBackend.h"
#include "RealHidBackend.h"

namespace
{
    class CombinedBackend final : public DeviceBackend
    {
    public:
        CombinedBackend (std::unique_ptr<DeviceBackend> v, std::unique_ptr<DeviceBackend> r)
            : virtualDevices (std::move (v)), realDevices (std::move (r)) {}

        bool start() override
        {
            if (virtualDevices != nullptr && ! virtualDevices->start())
                virtualDevices.reset();
            if (realDevices != nullptr && ! realDevices->start())
                realDevices.reset();
            return virtualDevices != nullptr || realDevices != nullptr;
        }

        void stop (std::unique_lock<std::mutex>& held) override
        {
            if (realDevices != nullptr)
                realDevices->stop (held);
            if (virtualDevices != nullptr)
                virtualDevices->stop (held);
        }

        void service() override
        {
            if (virtualDevices != nullptr)
                virtualDevices->service();
        }

    private:
        std::unique_ptr<DeviceBackend> virtualDevices, realDevices;
    };
}

std::unique_ptr<DeviceBackend> makeDeviceBackend (DeviceTable& table)
{
    return std::make_unique<CombinedBackend> (makeVirtualDeviceBackend (table), makeRealHidBackend (table));
}
