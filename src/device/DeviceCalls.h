// The device library's calls as the device link makes them: each one through
// the process's one LibraryCallGate, so that calls for one device are made
// one at a time and calls about the whole library alone, whether the window's
// connection or a bench makes them, from whichever thread.
#pragma once

#include <cstdint>
#include <vector>

namespace deviceCalls
{
    /** Every connected device of this type, in the library's order. */
    std::vector<int> listOfType (std::int32_t deviceType);

    /** The library's firmware number for this type (it answers for the first
        device of the type it lists); 0 when it has none. */
    int firmwareOfType (std::int32_t deviceType);

    /** Sends one 64-byte report to the device; false when it was not sent. */
    bool write (int number, const std::uint8_t* report);

    /** Reads the device's pending report into buffer (64 bytes); its length,
        0 to 64, with nothing read when the number or the buffer is missing. */
    int read (int number, std::uint8_t* buffer);

    void start (void* instance, void* window, unsigned int input, unsigned int arrival, unsigned int removal);
    void stop();
}
