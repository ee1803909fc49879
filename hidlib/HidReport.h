// One 64-byte report, as the C++ code on either side of the device library
// holds it: the library's device table, the virtual device and the tests.
// The library's interface itself stays plain C (kvl330hid.h).
#pragma once

#include "kvl330hid.h"

#include <array>
#include <cstdint>

using HidReport = std::array<std::uint8_t, KVL330HID_REPORT_SIZE>;
