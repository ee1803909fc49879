// What both of our device libraries answer from their table of connected
// devices (number -> type, firmware number, queued input reports): the
// enumeration, the type and firmware look-ups and the hand-out of the oldest
// input report. The caller holds the library's lock. Plain C++, no JUCE.
#pragma once

#include "HidTransport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kvldevices
{
/** Writes the device numbers in table order, at most maxCount; the count written. */
template <typename Table>
int enumerate (const Table& devices, std::int32_t* numbers, int maxCount)
{
    if (numbers == nullptr)
        return 0;

    int count = 0;

    for (auto& d : devices)
    {
        if (count >= maxCount)
            break;
        numbers[count++] = d.first;
    }

    return count;
}

/** The device's type number; 0 for a number no device has. */
template <typename Table>
std::int32_t typeOf (const Table& devices, std::int32_t number)
{
    auto it = devices.find (number);
    return it != devices.end() ? it->second.type : 0;
}

/** The firmware number of the first device of that type into version[0]; 1 when found. */
template <typename Table>
int firmwareOfType (const Table& devices, std::int32_t type, std::int32_t* version)
{
    if (version == nullptr)
        return 0;

    for (auto& d : devices)
    {
        if (d.second.type == type)
        {
            version[0] = d.second.firmware;
            return 1;
        }
    }

    return 0;
}

/** Hands out the device's oldest input report, cut to the capacity the caller
    gives in *length, and puts the length handed out there (0 when none). */
template <typename Table>
int takeInput (Table& devices, std::int32_t number, std::uint8_t* buffer, std::int32_t* length)
{
    if (length == nullptr)
        return 0;

    const int capacity = std::min<int> (*length, kvlReportSize);
    *length = 0;

    if (buffer == nullptr || capacity <= 0)
        return 0;

    auto it = devices.find (number);
    if (it == devices.end() || it->second.inputs.empty())
        return 0;

    std::memcpy (buffer, it->second.inputs.front().data(), (size_t) capacity);
    it->second.inputs.pop_front();
    *length = capacity;
    return 1;
}
}
