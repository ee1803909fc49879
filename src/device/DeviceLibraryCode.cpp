/*
 * Gives the noted library address, or HID_Write's own when nothing was noted.
 */
#include "DeviceLibraryCode.h"

#include "kvl330hid.h"

#include <atomic>

namespace
{
std::atomic<bool> boundAtRunTime { false };
std::atomic<const void*> runTimeCode { nullptr };
}

void noteDeviceLibraryBoundAtRunTime (const void* code)
{
    // Stored before the flag: whoever sees the flag set also sees the address.
    runTimeCode = code;
    boundAtRunTime = true;
}

const void* deviceLibraryCode()
{
    if (boundAtRunTime)
        return runTimeCode.load();

    return reinterpret_cast<const void*> (&HID_Write);
}
