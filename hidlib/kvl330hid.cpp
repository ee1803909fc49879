// The ten functions of the device library, once for every platform, over
// the device table and the platform's backend (DeviceBackend.h).
#include "kvl330hid.h"
#include "DeviceBackend.h"
#include "WriteWait.h"

#include <cstring>

namespace
{
    struct Library
    {
        DeviceTable table;
        std::unique_ptr<DeviceBackend> backend;   // between HID_Start and HID_Stop
        bool stopping = false;                    // HID_Stop waits for the backend without the lock
    };

    Library& library()
    {
        static Library lib;
        return lib;
    }

    // Lets the backend take what waits now, where the caller's thread does the reading.
    void service (Library& lib)
    {
        if (lib.backend != nullptr)
            lib.backend->service();
    }
}

extern "C" {

int HID_Initialize (void*)
{
    return 1;
}

int HID_SetCallback (void* window, unsigned int inputMessage, unsigned int arrivalMessage, unsigned int removalMessage)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());
    lib.table.setWindow (window, inputMessage, arrivalMessage, removalMessage);
    return 1;
}

int HID_Start (void)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());

    if (lib.backend != nullptr)
        return 1;

    auto backend = makeDeviceBackend (lib.table);
    if (backend == nullptr || ! backend->start())
        return 0;

    lib.backend = std::move (backend);
    return 1;
}

int HID_Stop (void)
{
    auto& lib = library();
    std::unique_lock<std::mutex> sl (lib.table.mutex());

    if (lib.backend == nullptr || lib.stopping)
        return 1;

    lib.stopping = true;
    lib.backend->stop (sl);
    lib.backend.reset();
    lib.stopping = false;
    lib.table.clear();
    return 1;
}

int HID_Finalize (void)
{
    HID_Stop();
    HID_SetCallback (nullptr, 0, 0, 0);
    return 1;
}

int HID_EnumHIDno (int32_t* deviceNumbers)
{
    if (deviceNumbers == nullptr)
        return 0;

    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());
    service (lib);
    return lib.table.enumerate (deviceNumbers);
}

int HID_GetDeviceType (int32_t deviceNumber)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());
    service (lib);
    return lib.table.typeOf (deviceNumber);
}

int HID_GetFirmwareVersion (int32_t deviceType, int32_t* version, int32_t)
{
    if (version == nullptr)
        return 0;

    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());
    service (lib);
    return lib.table.firmwareOfType (deviceType, version);
}

int HID_Input (int32_t deviceNumber, uint8_t* buffer, int32_t* length)
{
    auto& lib = library();
    std::lock_guard<std::mutex> sl (lib.table.mutex());

    // A caller that polls instead of pumping its window's messages still gets
    // its reports while a message loop does the reading.
    if (buffer != nullptr && length != nullptr && *length > 0 && lib.table.waitsForInput (deviceNumber))
        service (lib);

    return lib.table.takeInput (deviceNumber, buffer, length);
}

int HID_Write (int32_t deviceNumber, const uint8_t* report, int32_t length)
{
    if (report == nullptr || length <= 0 || length > KVL330HID_REPORT_SIZE)
        return 0;

    Report packet {};
    std::memcpy (packet.data(), report, (size_t) length);

    std::shared_ptr<DeviceLink> link;
    {
        auto& lib = library();
        std::lock_guard<std::mutex> sl (lib.table.mutex());
        link = lib.table.linkOf (deviceNumber);
    }

    if (link == nullptr)
        return 0;

    // Outside the library's lock: a device that does not read stalls only its
    // writer, and not for long. A device that asked for a write cost gets the
    // report when the transfer would have ended, as one on a real bus does,
    // and the writer is held until then.
    if (const auto cost = link->writeCostUs(); cost > 0)
        waitForWriteDeadline (std::chrono::steady_clock::now() + std::chrono::microseconds (cost));

    return link->write (packet) ? 1 : 0;
}

} // extern "C"
