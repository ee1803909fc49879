// One gate for the whole process: the library is one per process too.
#include "DeviceCalls.h"
#include "LibraryCallGate.h"
#include "kvl330hid.h"

#include <algorithm>

namespace
{
    LibraryCallGate& gate()
    {
        // Built on the first call; C++ makes that construction thread-safe, so callers on
        // different threads share the same gate.
        static LibraryCallGate calls;
        return calls;
    }
}

namespace deviceCalls
{
    std::vector<int> listOfType (std::int32_t deviceType)
    {
        std::int32_t numbers[KVL330HID_MAX_DEVICES] {};
        // The count bounds the reads of numbers below, hence the clamp: a negative result gives an
        // empty list, and one above the maximum stops at the array's end.
        const int count = std::clamp (gate().alone ([&] { return HID_EnumHIDno (numbers); }), 0, KVL330HID_MAX_DEVICES);

        std::vector<int> found;
        // The gate is taken anew for each type query, so calls from other threads may come between
        // them.
        for (int i = 0; i < count; ++i)
            if (gate().alone ([&] { return HID_GetDeviceType (numbers[i]); }) == deviceType)
                found.push_back (numbers[i]);

        return found;
    }

    int firmwareOfType (std::int32_t deviceType)
    {
        // Zeroed first because the call's result is not looked at: if the library fills in
        // nothing, 0 is returned.
        std::int32_t version[2] = { 0, 0 };
        gate().alone ([&] { return HID_GetFirmwareVersion (deviceType, version, 1); });
        return version[0];
    }

    bool write (int number, const std::uint8_t* report)
    {
        return report != nullptr && number >= 0
            && gate().forDevice (number, [&] { return HID_Write (number, report, KVL330HID_REPORT_SIZE); }) != 0;
    }

    int read (int number, std::uint8_t* buffer)
    {
        if (buffer == nullptr || number < 0)
            return 0;

        std::int32_t length = KVL330HID_REPORT_SIZE;
        gate().forDevice (number, [&] { return HID_Input (number, buffer, &length); });
        // The library's word is not trusted beyond the buffer it was given.
        return std::clamp<int> (length, 0, KVL330HID_REPORT_SIZE);
    }

    void start (void* instance, void* window, unsigned int input, unsigned int arrival, unsigned int removal)
    {
        // The three calls share one turn at the gate, so no other gated call meets the library
        // initialised but without its callback.
        gate().alone ([&]
        {
            HID_Initialize (instance);
            HID_SetCallback (window, input, arrival, removal);
            return HID_Start();
        });
    }

    void stop()
    {
        gate().alone ([]
        {
            HID_Stop();
            HID_SetCallback (nullptr, 0, 0, 0);
            return HID_Finalize();
        });
    }
}
