// The two byte orders the update files and the reports use: the device's
// report numbers and an image's CRC are little-endian, the date codes in an
// image and in the device's information reply are big-endian.
#pragma once

#include <cstdint>

namespace byteorder
{
inline std::uint32_t readBigEndian32 (const std::uint8_t* bytes)
{
    return (std::uint32_t (bytes[0]) << 24) | (std::uint32_t (bytes[1]) << 16)
         | (std::uint32_t (bytes[2]) << 8) | std::uint32_t (bytes[3]);
}

inline void putBigEndian32 (std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t> (value >> 24);
    at[1] = static_cast<std::uint8_t> (value >> 16);
    at[2] = static_cast<std::uint8_t> (value >> 8);
    at[3] = static_cast<std::uint8_t> (value);
}

inline std::uint16_t readLittleEndian16 (const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t> (bytes[0] | (bytes[1] << 8));
}

inline void putLittleEndian16 (std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t> (value);
    at[1] = static_cast<std::uint8_t> (value >> 8);
}

inline void putLittleEndian32 (std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t> (value);
    at[1] = static_cast<std::uint8_t> (value >> 8);
    at[2] = static_cast<std::uint8_t> (value >> 16);
    at[3] = static_cast<std::uint8_t> (value >> 24);
}
}
